// The failure table: one line of text for each shell status.
#include "failure.h"

#include "shell_status.h"

// The C header, not <cstdio>: builds without a C++ library have only it.
#include <stdio.h>

namespace {

struct FailureRow {
    INT_PTR status;
    const char *message;
};

const FailureRow kFailureTable[] = {
#define SHOPEN_FAILURE_ROW(value, name, message) {name, message},
    SHOPEN_SHELL_STATUSES(SHOPEN_FAILURE_ROW)
#undef SHOPEN_FAILURE_ROW
};

} // namespace

void ReportShellFailure(INT_PTR status)
{
    const char *message = SHOPEN_UNKNOWN_FAILURE_MESSAGE;
    for (const FailureRow &row : kFailureTable) {
        if (row.status == status) {
            message = row.message;
            break;
        }
    }
    // A failed write changes nothing: the run fails either way.
    fputs(message, stdout);
}
