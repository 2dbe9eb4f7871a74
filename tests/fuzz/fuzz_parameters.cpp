// Feeds arbitrary bytes to the Windows-rules parameters splitter and checks
// what must hold for every input:
//  - it stays inside the documented buffer bounds (the buffers here are
//    exactly that size, so the address sanitizer sees any overrun);
//  - the words are the input's bytes less quoting: only quotes,
//    backslashes and blanks are ever dropped, and nothing is added;
//  - an argument vector quoted by the standard Windows rules splits back
//    into the same vector.
#include "posix/split_parameters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string &parameters)
{
    std::vector<char> buffer(parameters.size() + 1);
    std::vector<char *> words(parameters.size());
    std::size_t count = SplitParameters(parameters.c_str(), buffer.data(), words.data());
    if (count > parameters.size())
        std::abort();
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

bool IsQuoting(char c)
{
    return c == '"' || c == '\\' || c == ' ' || c == '\t';
}

// True when `words`, run together, is `input` with some quoting bytes taken
// out. Matching greedily is enough: skipping a byte that equals the next
// wanted one never helps.
bool IsInputLessQuoting(const std::string &input, const std::vector<std::string> &words)
{
    std::string joined;
    for (const std::string &word : words)
        joined += word;
    std::size_t next = 0;
    for (char c : input) {
        if (next < joined.size() && joined[next] == c)
            ++next;
        else if (!IsQuoting(c))
            return false;
    }
    return next == joined.size();
}

// The standard quoting for a Windows command line: quote a word that is
// empty or holds a blank or a quote; inside the quotes, double the
// backslashes before a quote or before the closing quote, and escape
// every quote.
std::string Quote(const std::vector<std::string> &words)
{
    std::string line;
    for (const std::string &word : words) {
        if (!line.empty())
            line += ' ';
        if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
            line += word;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : word) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);

    std::string parameters = bytes.substr(0, bytes.find('\0'));
    if (!IsInputLessQuoting(parameters, Split(parameters)))
        std::abort();

    // The same bytes read as a vector of words, one per NUL-separated run.
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= size;) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = size;
        words.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (Split(Quote(words)) != words)
        std::abort();
    return 0;
}
