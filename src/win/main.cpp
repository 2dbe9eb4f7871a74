// The console entry on the C runtime's own start-up (mingw-w64).
#include "win/start_launcher.h"

// msvcrt.dll splits the wide command line by the same rules as the narrow
// one its start-up has split for main; mingw-w64 declares this only for
// its own start-up.
struct RuntimeStartupInfo {
    int new_mode; // cppcheck-suppress unusedStructMember ; the runtime reads it
};
extern "C" int __cdecl __wgetmainargs(int *count, wchar_t ***vector, wchar_t ***environment,
                                      int expand_wildcards, RuntimeStartupInfo *info);

int main(int argc, char **argv)
{
    int wide_n = 0;
    wchar_t **wide_vector = nullptr;
    wchar_t **environment = nullptr;
    RuntimeStartupInfo info = {0};
    // Operands as typed: no wildcard expansion, as for the narrow ones.
    if (__wgetmainargs(&wide_n, &wide_vector, &environment, 0, &info) < 0)
        wide_vector = nullptr;
    return StartLauncher(argc, argv, wide_n, wide_vector);
}
