// The failure table: one line of text for each shell status, with its
// line end and without.
#include "failure.h"

#include "shell_status.h"

#include <stddef.h>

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

struct FailureRow {
    INT_PTR status;
    const char *line;
    const char *message;
};

const FailureRow kFailureTable[] = {
#define SHOPEN_FAILURE_ROW(value, name, message) {name, message, name##Unended.text},
    SHOPEN_SHELL_STATUSES(SHOPEN_FAILURE_ROW)
#undef SHOPEN_FAILURE_ROW
};

const FailureRow *FindRow(INT_PTR status)
{
    for (const FailureRow &row : kFailureTable) {
        if (row.status == status)
            return &row;
    }
    return nullptr;
}

} // namespace

const char *FailureLine(INT_PTR status)
{
    const FailureRow *row = FindRow(status);
    return row != nullptr ? row->line : SHOPEN_UNKNOWN_FAILURE_MESSAGE;
}

const char *FailureMessage(INT_PTR status)
{
    const FailureRow *row = FindRow(status);
    return row != nullptr ? row->message : kUnknownUnended.text;
}
