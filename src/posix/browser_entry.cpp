// How a BROWSER entry's words are made: the link only ever fills an
// argument, so no link can choose what runs.
#include "posix/browser_entry.h"

#include "posix/ascii.h"

#include <cstdlib>
#include <cstring>

namespace {

// The `length` bytes of `word` with each "%s" made `url` and each "%%" a
// '%'; any other '%' stays. Sets *holds_url where a "%s" was there. Null
// when memory ran out.
char *ExpandWord(const char *word, std::size_t length, const char *url, bool *holds_url)
{
    std::size_t url_length = std::strlen(url);
    std::size_t size = 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (word[i] == '%' && i + 1 < length && word[i + 1] == 's') {
            size += url_length;
            ++i;
        } else {
            ++size;
        }
    }
    char *expanded = static_cast<char *>(std::malloc(size));
    if (expanded == nullptr)
        return nullptr;
    char *out = expanded;
    for (std::size_t i = 0; i < length; ++i) {
        char next = i + 1 < length ? word[i + 1] : '\0';
        if (word[i] == '%' && next == 's') {
            std::memcpy(out, url, url_length);
            out += url_length;
            *holds_url = true;
            ++i;
        } else if (word[i] == '%' && next == '%') {
            *out++ = '%';
            ++i;
        } else {
            *out++ = word[i];
        }
    }
    *out = '\0';
    return expanded;
}

} // namespace

char **BrowserEntryWords(const char *entry, std::size_t length, const char *url,
                         bool *short_of_memory)
{
    *short_of_memory = false;
    std::size_t words = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (!IsBlank(entry[i]) && (i == 0 || IsBlank(entry[i - 1])))
            ++words;
    if (words == 0)
        return nullptr;
    // Each word, the URL appended, and the end.
    char **argv = static_cast<char **>(std::calloc(words + 2, sizeof(char *)));
    bool complete = argv != nullptr;
    bool holds_url = false;
    std::size_t count = 0;
    for (std::size_t i = 0; complete && count < words; ++count) {
        while (IsBlank(entry[i]))
            ++i;
        std::size_t start = i;
        while (i < length && !IsBlank(entry[i]))
            ++i;
        argv[count] = count == 0 ? strndup(entry + start, i - start)
                                 : ExpandWord(entry + start, i - start, url, &holds_url);
        complete = argv[count] != nullptr;
    }
    if (complete && !holds_url) {
        argv[count] = strdup(url);
        complete = argv[count] != nullptr;
    }
    if (!complete) {
        FreeEntryWords(argv);
        *short_of_memory = true;
        return nullptr;
    }
    return argv;
}

void FreeEntryWords(char **words)
{
    for (char **word = words; word != nullptr && *word != nullptr; ++word)
        std::free(*word);
    std::free(words);
}
