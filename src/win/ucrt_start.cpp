// The console entry for builds without a vendor start-up: it connects the
// Universal C Runtime to RunLauncher and adds nothing of its own. The
// runtime splits the command line, owns standard output, and its exit
// flushes that output and ends the process with the launcher's status.
#include "launcher.h"

extern "C" {
// From ucrtbase.dll, as declared in the runtime's corecrt_startup.h.
enum { kConsoleApp = 1 };              // _crt_console_app
enum { kUnexpandedArguments = 1 };     // _crt_argv_unexpanded_arguments
void __cdecl _set_app_type(int type);
int __cdecl _configure_narrow_argv(int mode);
int __cdecl _initialize_narrow_environment(void);
int *__cdecl __p___argc(void);
char ***__cdecl __p___argv(void);
__declspec(noreturn) void __cdecl exit(int status);

void __cdecl mainCRTStartup(void)
{
    _set_app_type(kConsoleApp);
    // Operands arrive as typed: no wildcard expansion.
    if (_configure_narrow_argv(kUnexpandedArguments) != 0 ||
        _initialize_narrow_environment() != 0)
        exit(1);
    exit(RunLauncher(*__p___argc(), *__p___argv()));
}
}
