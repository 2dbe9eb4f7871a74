// The status table read both ways: a status to its line (with its line
// end or without), and a line back to its status.
#include "shell_status.h"

namespace {

// A line of the list without its line end, made when compiling, so that
// both forms come from the one list.
template <size_t Size> struct Unended {
    char text[Size - 1];
};

template <size_t Size> constexpr Unended<Size> WithoutLineEnd(const char (&line)[Size])
{
    static_assert(Size >= 2, "a line of the list ends with its line end");
    Unended<Size> unended = {};
    for (size_t i = 0; i + 2 < Size; ++i)
        unended.text[i] = line[i];
    return unended;
}

#define SHOPEN_UNENDED_LINE(value, name, message)                              \
    constexpr auto name##Unended = WithoutLineEnd(message);
SHOPEN_SHELL_STATUSES(SHOPEN_UNENDED_LINE)
#undef SHOPEN_UNENDED_LINE
constexpr auto kUnknownUnended = WithoutLineEnd(SHOPEN_UNKNOWN_FAILURE_MESSAGE);

struct StatusRow {
    int status;
    const char *line;
    const char *message; // the line without its line end
};

const StatusRow kStatusRows[] = {
#define SHOPEN_STATUS_ROW(value, name, message) {name, message, name##Unended.text},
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
    const StatusRow *row = RowOf(status);
    return row != nullptr ? row->line : SHOPEN_UNKNOWN_FAILURE_MESSAGE;
}

const char *ShellStatusMessage(intptr_t status)
{
    const StatusRow *row = RowOf(status);
    return row != nullptr ? row->message : kUnknownUnended.text;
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
