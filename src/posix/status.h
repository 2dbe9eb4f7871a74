// The statuses this shell layer returns, named as the Windows shell's are.
#ifndef SHOPEN_POSIX_STATUS_H
#define SHOPEN_POSIX_STATUS_H

#include "posix/shell_api.h"
#include "shell_status.h"

// The shell accepted the request: the value the Windows shell usually
// returns.
const INT_PTR kAccepted = 42;
// The shell's code for a failed system call on a name or a folder.
INT_PTR StatusFromErrno(int error);

// Whether a failure to start or to ask something says only that the
// system is short of memory, processes or descriptors: then it is the
// request's answer, never a claim about the target.
bool IsShortage(int error);

// The shell's code for such a shortage: memory is 8, the rest is 0.
INT_PTR StatusFromShortage(int error);

// Whether `status` is such a shortage's code: the request's answer
// whatever else was found or missed on the way.
bool IsShortageStatus(INT_PTR status);

// The shell's code for a failure to start a program that exists and was
// judged runnable: what is missing or wrong then is its image, its loader
// or its interpreter (11), except that a binary image's own refusal to be
// executed is access denied (5). A script's refusal is its interpreter's.
INT_PTR StatusFromSpawnError(int error, bool script);

#endif
