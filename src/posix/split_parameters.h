// Splitting a parameters string into a program's arguments.
#ifndef SHOPEN_POSIX_SPLIT_PARAMETERS_H
#define SHOPEN_POSIX_SPLIT_PARAMETERS_H

#include <cstddef>

// Splits a parameters string into words by the rules the Windows C runtime
// applies to a program's command line, so a program started here sees the
// arguments it would see there.
//
// `buffer` must hold strlen(parameters) + 1 bytes and `words` room for
// strlen(parameters) pointers: no word is longer than the input, and each
// word consumes at least one input byte. Returns the number of words; each
// points into `buffer` and is NUL-terminated.
std::size_t SplitParameters(const char *parameters, char *buffer, char **words);

#endif
