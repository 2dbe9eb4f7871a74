#include "win/start_launcher.h"

#include "failure.h"
#include "launcher.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// No shell status says this; the line for one without a row is the one
// that claims nothing untrue.
const INT_PTR kCommandLineNotCarried = 1;

bool CommandLineFitsCodePage()
{
    UINT code_page = GetACP();
    if (code_page == CP_UTF8)
        return true;
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, GetCommandLineW(), -1,
                                     nullptr, 0, nullptr, &lost);
    return length > 0 && !lost;
}

} // namespace

int StartLauncher(int n, char **vector)
{
    if (!CommandLineFitsCodePage()) {
        ReportShellFailure(kCommandLineNotCarried);
        return 1;
    }
    return RunLauncher(n, vector);
}
