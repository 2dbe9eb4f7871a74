// The statuses this shell layer returns, named as the Windows shell's are.
#ifndef SHOPEN_POSIX_STATUS_H
#define SHOPEN_POSIX_STATUS_H

#include "posix/shell_api.h"
#include "shell_status.h"

// The shell accepted the request: the value the Windows shell usually
// returns.
const INT_PTR kAccepted = 42;
// A failure the shell has no code for; it has no row in the table.
const INT_PTR kUnmappedFailure = 1;

// The shell's code for a failed system call.
INT_PTR StatusFromErrno(int error);

#endif
