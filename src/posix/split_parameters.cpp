// The parameters splitter, by the Windows C runtime's command-line rules.
#include "posix/split_parameters.h"

#include "posix/ascii.h"

std::size_t SplitParameters(const char *parameters, char *buffer, char **words)
{
    const char *in = parameters;
    char *out = buffer;
    std::size_t count = 0;
    bool quoted = false;

    for (;;) {
        while (IsBlank(*in))
            ++in;
        if (*in == '\0')
            break;

        words[count++] = out;
        while (*in != '\0' && (quoted || !IsBlank(*in))) {
            std::size_t backslashes = 0;
            while (*in == '\\') {
                ++backslashes;
                ++in;
            }
            if (*in == '"') {
                // Backslashes count only before a quote: each pair is one
                // backslash, and an odd one makes the quote literal.
                for (std::size_t i = 0; i < backslashes / 2; ++i)
                    *out++ = '\\';
                if (backslashes % 2 == 1) {
                    *out++ = '"';
                    ++in;
                } else if (quoted && in[1] == '"') {
                    *out++ = '"';
                    in += 2;
                } else {
                    quoted = !quoted;
                    ++in;
                }
            } else {
                for (std::size_t i = 0; i < backslashes; ++i)
                    *out++ = '\\';
                if (*in != '\0' && (quoted || !IsBlank(*in)))
                    *out++ = *in++;
            }
        }
        *out++ = '\0';
    }
    return count;
}
