// Reporting a refused request: its line of the status table on standard
// output.
#include "failure.h"

#include "shell_status.h"

// The C header, not <cstdio>: builds without a C++ library have only it.
#include <stdio.h>

void ReportShellFailure(INT_PTR status)
{
    // A failed write changes nothing: the run fails either way.
    fputs(ShellStatusMessage(status), stdout);
    fputs("\n", stdout);
}
