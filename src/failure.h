// Reporting a refused request: the one line of the failure table.
#ifndef SHOPEN_FAILURE_H
#define SHOPEN_FAILURE_H

#include "shell.h"

// Writes the one line that explains a refused shell request to standard
// output.
void ReportShellFailure(INT_PTR status);

// The line of the failure table for `status`, its line end included
// (failure_table.cpp, which prints nothing).
const char *FailureLine(INT_PTR status);

// The same line without its line end, for callers that print it their
// own way.
const char *FailureMessage(INT_PTR status);

#endif
