// The console entry for builds without a vendor start-up: it connects the
// Universal C Runtime to the launcher and adds nothing of its own. The
// runtime splits the command line, owns standard output, and its exit
// flushes that output and ends the process with the launcher's status.
#include "win/start_launcher.h"
#include "win/ucrt_startup.h"

extern "C" void __cdecl mainCRTStartup(void)
{
    _set_app_type(kCrtConsoleApp);
    // Operands arrive as typed: no wildcard expansion.
    if (_configure_narrow_argv(kCrtUnexpandedArguments) != 0)
        exit(1);
    // The count is shared: the wide split sets it again.
    int n = *__p___argc();
    char **vector = *__p___argv();
    if (_configure_wide_argv(kCrtUnexpandedArguments) != 0 || _initialize_narrow_environment() != 0)
        exit(1);
    exit(StartLauncher(n, vector, *__p___argc(), *__p___wargv()));
}
