// The shell's failure statuses: value, name and message, in one list, and
// its one reader in each direction (shell_status.cpp).
//
// The failure table is made from it, and so are the names by which the
// project's own stand-in for the Windows shell on POSIX (src/posix/)
// returns the same codes the Windows shell does.
#ifndef SHOPEN_SHELL_STATUS_H
#define SHOPEN_SHELL_STATUS_H

#define SHOPEN_SHELL_STATUSES(X)                                               \
    X(0, kOutOfResources,                                                      \
      "The operating system is out of memory or resources.\n")                 \
    X(2, kFileNotFound, "The specified file was not found.\n")                 \
    X(3, kPathNotFound, "The specified path was not found.\n")                 \
    X(5, kAccessDenied,                                                        \
      "The operating system denied access to the specified file.\n")           \
    X(8, kOutOfMemory,                                                         \
      "There was not enough memory to complete the operation.\n")              \
    X(11, kBadFormat,                                                          \
      "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).\n")   \
    X(26, kSharingViolation, "A sharing violation occurred.\n")                \
    X(27, kAssociationIncomplete,                                              \
      "The filename association is incomplete or invalid.\n")                  \
    X(28, kDdeTimeout,                                                         \
      "The DDE transaction could not be completed because the request "        \
      "timed out.\n")                                                          \
    X(29, kDdeFailed, "The DDE transaction failed.\n")                         \
    X(30, kDdeBusy,                                                            \
      "The DDE transaction could not be completed because other DDE "          \
      "transactions were being processed.\n")                                  \
    X(31, kNoAssociation,                                                      \
      "There is no application associated with the given filename "           \
      "extension.\n")                                                          \
    X(32, kDllNotFound, "The specified dynamic-link library was not found.\n")

#define SHOPEN_STATUS_NAME(value, name, message) const int name = (value);
SHOPEN_SHELL_STATUSES(SHOPEN_STATUS_NAME)
#undef SHOPEN_STATUS_NAME

// A failure the list has no row for: this status, and the message that
// any status without a row gets.
const int kUnknownFailure = 1;
#define SHOPEN_UNKNOWN_FAILURE_MESSAGE "Unknown error\n"

#include <stddef.h>
#include <stdint.h>

// The line of `status`, its line end included: its row's, or the line of
// a status without one.
const char *ShellStatusLine(intptr_t status);

// The same line without its line end, for callers that print it their own
// way.
const char *ShellStatusMessage(intptr_t status);

// Sets *status to the status whose line is `line` (`length` bytes, without
// its line end) and returns true; false for a line of no status.
bool ShellStatusOfLine(const char *line, size_t length, intptr_t *status);

#endif
