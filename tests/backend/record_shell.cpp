// A test backend for the shell seam: records the request it is given and
// answers with a chosen status, so the launcher can be run as a real
// process against any shell status.
//
// SHOPEN_RECORD names the file that receives the request, one value a
// line as "name:" followed by the value's bytes in hex, or "name:null" for
// an absent one. SHOPEN_STATUS is the status to return, in decimal.
#include "shell.h"

#include <cstdio>
#include <cstdlib>

namespace {

void RecordString(std::FILE *record, const char *name, const char *value)
{
    std::fprintf(record, "%s:", name);
    if (value == nullptr) {
        std::fputs("null", record);
    } else {
        for (const char *p = value; *p != '\0'; ++p)
            std::fprintf(record, "%02x", static_cast<unsigned char>(*p));
    }
    std::fputc('\n', record);
}

} // namespace

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                        LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd)
{
    if (const char *path = std::getenv("SHOPEN_RECORD")) {
        if (std::FILE *record = std::fopen(path, "a")) {
            std::fprintf(record, "hwnd:%s\n", hwnd == nullptr ? "null" : "set");
            RecordString(record, "verb", lpOperation);
            RecordString(record, "file", lpFile);
            RecordString(record, "parameters", lpParameters);
            RecordString(record, "directory", lpDirectory);
            std::fprintf(record, "show:%d\n", nShowCmd);
            std::fclose(record);
        }
    }
    const char *status = std::getenv("SHOPEN_STATUS");
    INT_PTR value = status != nullptr ? static_cast<INT_PTR>(std::strtoll(status, nullptr, 10)) : 42;
    return reinterpret_cast<HINSTANCE>(value);
}
