// The Windows start of the launcher: DLL search, then the command line's
// fitness, then the one request.
#include "win/start_launcher.h"

#include "failure.h"
#include "launcher.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// No shell status says this; the line for one without a row is the one
// that claims nothing untrue.
const INT_PTR kCommandLineNotCarried = 1;

// Windows 8, and Windows 7 with KB2533623, have it; it is looked up so
// that a Windows without it still starts.
typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD);

void KeepPlantedLibrariesOut()
{
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                   "SetDefaultDllDirectories");
    // Through a generic function pointer, which any other may be cast from.
    auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void (*)()>(found));
    if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // The older way takes the current folder out, not the tool's own.
    SetDllDirectoryW(L"");
}

bool HasUnpairedSurrogate(const wchar_t *text)
{
    for (; *text != L'\0'; ++text) {
        if (*text >= 0xD800 && *text <= 0xDBFF) {
            if (text[1] < 0xDC00 || text[1] > 0xDFFF)
                return true;
            ++text; // a pair: one character outside the first plane
        } else if (*text >= 0xDC00 && *text <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

bool CommandLineFitsCodePage()
{
    const wchar_t *command_line = GetCommandLineW();
    if (HasUnpairedSurrogate(command_line))
        return false;
    UINT code_page = GetACP();
    if (code_page == CP_UTF8)
        return true;
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, command_line, -1,
                                     nullptr, 0, nullptr, &lost);
    return length > 0 && !lost;
}

} // namespace

int StartLauncher(int n, char **vector)
{
    KeepPlantedLibrariesOut();
    if (!CommandLineFitsCodePage()) {
        ReportShellFailure(kCommandLineNotCarried);
        return 1;
    }
    return RunLauncher(n, vector);
}
