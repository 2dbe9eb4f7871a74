// The status table read both ways: a status to its line, and a line back
// to its status.
#include "shell_status.h"

namespace {

struct StatusRow {
    int status;
    const char *line;
};

const StatusRow kStatusRows[] = {
#define SHOPEN_STATUS_ROW(value, name, message) {name, message},
    SHOPEN_SHELL_STATUSES(SHOPEN_STATUS_ROW)
#undef SHOPEN_STATUS_ROW
};

// Whether `table_line` is `line` and its line end. By hand, since the
// Windows builds import nothing from the C library that they do not call.
bool IsLineOf(const char *table_line, const char *line, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (table_line[i] != line[i] || table_line[i] == '\0')
            return false;
    }
    return table_line[length] == '\n' && table_line[length + 1] == '\0';
}

} // namespace

const char *ShellStatusLine(intptr_t status)
{
    for (const StatusRow &row : kStatusRows) {
        if (row.status == status)
            return row.line;
    }
    return SHOPEN_UNKNOWN_FAILURE_MESSAGE;
}

bool ShellStatusOfLine(const char *line, size_t length, intptr_t *status)
{
    for (const StatusRow &row : kStatusRows) {
        if (IsLineOf(row.line, line, length)) {
            *status = row.status;
            return true;
        }
    }
    if (IsLineOf(SHOPEN_UNKNOWN_FAILURE_MESSAGE, line, length)) {
        *status = kUnknownFailure;
        return true;
    }
    return false;
}
