// The parameters string is split as a Windows program splits its own
// command line; these are the cases that tell the rules apart.
#include "posix/split_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string &parameters)
{
    std::vector<char> buffer(parameters.size() + 1, 'X');
    std::vector<char *> words(parameters.size() + 1, nullptr);
    std::size_t count = SplitParameters(parameters.c_str(), buffer.data(), words.data());
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

struct SplitCase {
    const char *parameters;
    std::vector<std::string> words;
};

class SplitParametersTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitParametersTest, GivesTheRuntimesWords)
{
    EXPECT_EQ(Split(GetParam().parameters), GetParam().words)
        << "parameters: [" << GetParam().parameters << "]";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitParametersTest,
    ::testing::Values(
        // Blanks: spaces and tabs separate, at either end too.
        SplitCase{"", {}},
        SplitCase{"   \t ", {}},
        SplitCase{"a", {"a"}},
        SplitCase{"  a  b\t\tc  ", {"a", "b", "c"}},
        SplitCase{"a\nb\vc", {"a\nb\vc"}},
        // Quotes group, may open and close inside a word, and make empty words.
        SplitCase{"\"a b\" c", {"a b", "c"}},
        SplitCase{"a\"b c\"d e", {"ab cd", "e"}},
        SplitCase{"\"\"", {""}},
        SplitCase{"a \"\" b", {"a", "", "b"}},
        SplitCase{"\"a\t b\"", {"a\t b"}},
        SplitCase{"\"unterminated run", {"unterminated run"}},
        SplitCase{"\"", {""}},
        // Backslashes are literal away from a quote.
        SplitCase{"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
        SplitCase{"a\\\\b", {"a\\\\b"}},
        SplitCase{"trailing\\", {"trailing\\"}},
        SplitCase{"\"C:\\Program Files\\\\\" x", {"C:\\Program Files\\", "x"}},
        // 2n backslashes and a quote: n backslashes, and the quote toggles.
        SplitCase{"a\\\\\"b c\"", {"a\\b c"}},
        SplitCase{"\\\\\\\\\"x y\"", {"\\\\x y"}},
        // 2n+1 backslashes and a quote: n backslashes and a literal quote.
        SplitCase{"a\\\"b", {"a\"b"}},
        SplitCase{"\\\\\\\"x y", {"\\\"x", "y"}},
        SplitCase{"\"a\\\"b c\"", {"a\"b c"}},
        // Two quotes inside a quoted run: one literal quote, still quoted.
        SplitCase{"\"a\"\"b c\"", {"a\"b c"}},
        SplitCase{"\"\"\"\"", {"\""}},
        SplitCase{"\"\"\"a b\"", {"\"a b"}},
        // Outside a run, two quotes open and close an empty one.
        SplitCase{"a\"\"b", {"ab"}},
        // Bytes above 0x7F are ordinary.
        SplitCase{"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}}));
// clang-format on

TEST(SplitParameters, WordsFitTheDocumentedBounds)
{
    // Worst cases for the word count and the buffer: one-byte words, and
    // empty quoted words.
    for (const char *parameters : {"a b c d e f", "\"\" \"\" \"\"", "\"", "x"}) {
        std::size_t length = std::strlen(parameters);
        std::vector<char> buffer(length + 1);
        std::vector<char *> words(length);
        std::size_t count = SplitParameters(parameters, buffer.data(), words.data());
        EXPECT_LE(count, length);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_LT(words[i] + std::strlen(words[i]), buffer.data() + buffer.size());
    }
}

} // namespace
