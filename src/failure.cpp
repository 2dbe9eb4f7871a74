#include "failure.h"

// The C header, not <cstdio>: builds without a C++ library have only it.
#include <stdio.h>

namespace {

struct FailureRow {
    INT_PTR status;
    const char *message;
};

const FailureRow kFailureTable[] = {
    {0, "The operating system is out of memory or resources.\n"},
    {2, "The specified file was not found.\n"},
    {3, "The specified path was not found.\n"},
    {5, "The operating system denied access to the specified file.\n"},
    {8, "There was not enough memory to complete the operation.\n"},
    {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).\n"},
    {26, "A sharing violation occurred.\n"},
    {27, "The filename association is incomplete or invalid.\n"},
    {28, "The DDE transaction could not be completed because the request "
         "timed out.\n"},
    {29, "The DDE transaction failed.\n"},
    {30, "The DDE transaction could not be completed because other DDE "
         "transactions were being processed.\n"},
    {31, "There is no application associated with the given filename "
         "extension.\n"},
    {32, "The specified dynamic-link library was not found.\n"},
};

const char kUnknownFailure[] = "Unknown error\n";

} // namespace

void ReportShellFailure(INT_PTR status)
{
    const char *message = kUnknownFailure;
    for (const FailureRow &row : kFailureTable) {
        if (row.status == status) {
            message = row.message;
            break;
        }
    }
    // A failed write changes nothing: the run fails either way.
    fputs(message, stdout);
}
