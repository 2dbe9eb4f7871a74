// The launcher: the command line as one "open" request of the shell.
#include "launcher.h"

#include "failure.h"
#include "shell.h"

int RunLauncher(int n, char **vector)
{
    // Absence depends on the count alone: an empty operand stays an empty
    // string, and operands after the third are ignored.
    LPCSTR directory = n > 3 ? vector[3] : nullptr;
    LPCSTR parameters = n > 2 ? vector[2] : nullptr;
    LPCSTR target = n > 1 ? vector[1] : nullptr;

    HINSTANCE result = ShellExecuteA(nullptr, "open", target, parameters, directory, SW_SHOW);

    // Signed on purpose: a negative status is a failure, though its unsigned
    // reading is above 32.
    INT_PTR status = reinterpret_cast<INT_PTR>(result);
    if (status > 32)
        return 0;

    ReportShellFailure(status);
    return 1;
}
