// The status table read both ways: a status to its message, and a message
// back to its status.
#include "shell_status.h"

namespace {

struct StatusRow {
    int status;
    const char *message;
};

const StatusRow kStatusRows[] = {
#define SHOPEN_STATUS_ROW(value, name, message) {name, message},
    SHOPEN_SHELL_STATUSES(SHOPEN_STATUS_ROW)
#undef SHOPEN_STATUS_ROW
};

const StatusRow *RowOf(intptr_t status)
{
    for (const StatusRow &row : kStatusRows) {
        if (row.status == status)
            return &row;
    }
    return nullptr;
}

// Whether `message` is `line` (`length` bytes). By hand, since the Windows
// builds import nothing from the C library that they do not call.
bool IsMessage(const char *message, const char *line, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (message[i] != line[i] || message[i] == '\0')
            return false;
    }
    return message[length] == '\0';
}

} // namespace

const char *ShellStatusMessage(intptr_t status)
{
    const StatusRow *row = RowOf(status);
    return row != nullptr ? row->message : SHOPEN_UNKNOWN_FAILURE_MESSAGE;
}

bool ShellStatusOfLine(const char *line, size_t length, intptr_t *status)
{
    for (const StatusRow &row : kStatusRows) {
        if (IsMessage(row.message, line, length)) {
            *status = row.status;
            return true;
        }
    }
    if (IsMessage(SHOPEN_UNKNOWN_FAILURE_MESSAGE, line, length)) {
        *status = kUnknownFailure;
        return true;
    }
    return false;
}
