// Reporting a refused request: its line of the failure table on standard
// output.
#include "failure.h"

// The C header, not <cstdio>: builds without a C++ library have only it.
#include <stdio.h>

void ReportShellFailure(INT_PTR status)
{
    // A failed write changes nothing: the run fails either way.
    fputs(FailureLine(status), stdout);
}
