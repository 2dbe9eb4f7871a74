// One BROWSER entry's words for a link: blanks split them, "%s" is the
// link and "%%" a '%' after the first word, and the link comes last where
// no word holds it.
#include "posix/browser_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The link has a ':' and a '%' of its own, so splitting or expanding it again once it is in place
// would change the words.
const char kUrl[] = "https://example.invalid/a?b=%25:c";

struct EntryCase {
    const char *entry;
    std::vector<std::string> words; // empty: no command
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; the brackets make
// blanks at either end visible.
void PrintTo(const EntryCase &c, std::ostream *out)
{
    *out << '[' << c.entry << ']';
}

class BrowserEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(BrowserEntryTest, MakesTheCommand)
{
    const EntryCase &c = GetParam();
    // Starts as true, so the check below passes only if the call clears it.
    bool short_of_memory = true;
    char **argv = BrowserEntryWords(c.entry, std::strlen(c.entry), kUrl, &short_of_memory);
    EXPECT_FALSE(short_of_memory) << c.entry;
    std::vector<std::string> words;
    // A null vector leaves the list empty, which is what a row with {} expects. The words are
    // copied before the vector is freed.
    for (char **word = argv; word != nullptr && *word != nullptr; ++word)
        words.emplace_back(*word);
    FreeEntryWords(argv);
    EXPECT_EQ(words, c.words) << c.entry;
}

TEST(BrowserEntry, EndsAtTheLengthGiven)
{
    bool short_of_memory = true;
    const char entry[] = "browser --a:other --b";
    // 11 is the length of "browser --a" (7 + 1 + 3), so the entry ends at the ':' with no NUL
    // there.
    char **argv = BrowserEntryWords(entry, 11, kUrl, &short_of_memory);
    // Stops the test here, as the loop below reads argv without a null check.
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> words;
    for (char **word = argv; *word != nullptr; ++word)
        words.emplace_back(*word);
    FreeEntryWords(argv);
    EXPECT_EQ(words, (std::vector<std::string>{"browser", "--a", kUrl}));
}

const std::string kLink = kUrl;

// Escapes pair from the left: in "%%s" the "%%" gives '%' and the s stays, so no word holds the
// link and it is added last. "%s%%" gives the link and then '%', while "%d" and a lone '%' stay as
// they are. Quotes are ordinary characters: 'a b' still splits at its blank.
INSTANTIATE_TEST_SUITE_P(
    Entries, BrowserEntryTest,
    ::testing::Values(EntryCase{"browser", {"browser", kLink}},
                      EntryCase{"  browser   --new-window  ", {"browser", "--new-window", kLink}},
                      EntryCase{"browser\t-a  %s  -b", {"browser", "-a", kLink, "-b"}},
                      EntryCase{"browser --url=%s", {"browser", "--url=" + kLink}},
                      EntryCase{"browser [%s] %s", {"browser", "[" + kLink + "]", kLink}},
                      EntryCase{"browser 100%% %%s %s%%", {"browser", "100%", "%s", kLink + "%"}},
                      EntryCase{"browser %%s", {"browser", "%s", kLink}},
                      EntryCase{"browser %d %", {"browser", "%d", "%", kLink}},
                      EntryCase{"browser %", {"browser", "%", kLink}},
                      // The program's word is a name, never the link.
                      EntryCase{"%s", {"%s", kLink}}, EntryCase{"%s %s", {"%s", kLink}},
                      EntryCase{"./bin/br 'a b'", {"./bin/br", "'a", "b'", kLink}},
                      EntryCase{"br \"%s\"", {"br", "\"" + kLink + "\""}}, EntryCase{"", {}},
                      EntryCase{" \t ", {}}));

} // namespace
