// The shell's failure statuses: value, name and message, in one list, and
// its one reader in each direction (shell_status.cpp).
//
// The failure table is made from it, and so are the names by which the
// project's own stand-in for the Windows shell on POSIX (src/posix/)
// returns the same codes the Windows shell does.
#ifndef SHOPEN_SHELL_STATUS_H
#define SHOPEN_SHELL_STATUS_H

#define SHOPEN_SHELL_STATUSES(X)                                                                   \
    X(0, kOutOfResources, "The operating system is out of memory or resources.")                   \
    X(2, kFileNotFound, "The specified file was not found.")                                       \
    X(3, kPathNotFound, "The specified path was not found.")                                       \
    X(5, kAccessDenied, "The operating system denied access to the specified file.")               \
    X(8, kOutOfMemory, "There was not enough memory to complete the operation.")                   \
    X(11, kBadFormat, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).")         \
    X(26, kSharingViolation, "A sharing violation occurred.")                                      \
    X(27, kAssociationIncomplete, "The filename association is incomplete or invalid.")            \
    X(28, kDdeTimeout,                                                                             \
      "The DDE transaction could not be completed because the request "                            \
      "timed out.")                                                                                \
    X(29, kDdeFailed, "The DDE transaction failed.")                                               \
    X(30, kDdeBusy,                                                                                \
      "The DDE transaction could not be completed because other DDE "                              \
      "transactions were being processed.")                                                        \
    X(31, kNoAssociation,                                                                          \
      "There is no application associated with the given filename "                                \
      "extension.")                                                                                \
    X(32, kDllNotFound, "The specified dynamic-link library was not found.")

#define SHOPEN_STATUS_NAME(value, name, message) const int name = (value);
SHOPEN_SHELL_STATUSES(SHOPEN_STATUS_NAME)
#undef SHOPEN_STATUS_NAME

// A failure the list has no row for: this status, and the message that
// any status without a row gets.
const int kUnknownFailure = 1;
#define SHOPEN_UNKNOWN_FAILURE_MESSAGE "Unknown error"

#include <stddef.h>
#include <stdint.h>

// The message of `status`, without a line end: its row's, or the message
// of a status without one.
const char *ShellStatusMessage(intptr_t status);

// Sets *status to the status whose line is `line` (`length` bytes, without
// its line end) and returns true; false for a line of no status.
bool ShellStatusOfLine(const char *line, size_t length, intptr_t *status);

#endif
