// One BROWSER entry read as a command for a link: pure, so that its table
// (tests/tables/browser_entry_test.cpp) holds every form.
#ifndef SHOPEN_POSIX_BROWSER_ENTRY_H
#define SHOPEN_POSIX_BROWSER_ENTRY_H

#include <cstddef>

// The words of one entry (`length` bytes, no ':' in them) as a command for
// `url`: split at blanks, with no quoting and no expansion; the first word
// is the program's name as written, never the URL; in every later word
// each "%s" is the URL and each "%%" a '%' (any other '%' stays); where
// no word holds "%s" the URL is the last word. Returns a null-ended array
// from malloc, each word from malloc too (FreeEntryWords), or null: for an
// entry without words, or with *short_of_memory set.
char **BrowserEntryWords(const char *entry, std::size_t length, const char *url,
                         bool *short_of_memory);

void FreeEntryWords(char **words);

#endif
