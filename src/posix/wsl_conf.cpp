// /etc/wsl.conf read the way WSL's own configuration parser reads it, for
// the one setting the WSL route needs: whether interop is on.
//
// WSL parses the file with its shared .gitconfig-style parser and stops at
// the first line it cannot parse, keeping what came before; so does this.
#include "posix/wsl_conf.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

const char kInteropEnabledKey[] = "interop.enabled";

// A name or value of the file, kept up to a bound: one longer than that is
// no name or value this reading looks for, and its length says so.
struct Text {
    char bytes[64];
    std::size_t length; // its whole length, beyond the bytes kept too
};

void Append(Text *text, char ch)
{
    if (text->length < sizeof text->bytes)
        text->bytes[text->length] = ch;
    ++text->length;
}

char Lower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Whether the text is `word`, in any case of ASCII letters when
// `any_case` is set.
bool Is(const Text &text, const char *word, bool any_case)
{
    std::size_t length = std::strlen(word);
    if (text.length != length || length > sizeof text.bytes)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char ch = any_case ? Lower(text.bytes[i]) : text.bytes[i];
        if (ch != (any_case ? Lower(word[i]) : word[i]))
            return false;
    }
    return true;
}

bool IsSpace(int ch)
{
    return ch == ' ' || ch == '\t';
}

// ASCII only, as WSL's parser sees letters and digits in its C locale.
bool IsLetter(int ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsLetterOrDigit(int ch)
{
    return IsLetter(ch) || (ch >= '0' && ch <= '9');
}

// The booleans WSL accepts: 1, 0, true and false in any case.
bool ParseBoolean(const Text &value, bool *result)
{
    if (Is(value, "1", false) || Is(value, "true", true)) {
        *result = true;
        return true;
    }
    if (Is(value, "0", false) || Is(value, "false", true)) {
        *result = false;
        return true;
    }
    return false;
}

// The state of one pass over the file.
struct Reading {
    FILE *file;
    int ch;              // the character last read
    Text section;        // the current [section], empty before any
    bool key_seen;       // interop.enabled was given once already
    bool enabled;
};

// "[name]" and what may follow it on its line; false for a malformed one.
bool ReadSection(Reading *reading)
{
    int ch = std::getc(reading->file);
    if (!IsLetter(ch))
        return false;
    Text name = {};
    do {
        Append(&name, static_cast<char>(ch));
        ch = std::getc(reading->file);
    } while (IsLetterOrDigit(ch));
    if (ch != ']')
        return false;
    do
        ch = std::getc(reading->file);
    while (IsSpace(ch));
    if (ch != EOF && ch != '\n' && ch != '\r' && ch != '#')
        return false;
    reading->ch = ch;
    reading->section = name;
    return true;
}

// "key = value" whose key begins with reading->ch; false for a malformed
// line.
bool ReadKeyValue(Reading *reading)
{
    FILE *file = reading->file;
    Text key = reading->section;
    if (key.length != 0)
        Append(&key, '.');
    int ch = reading->ch;
    do {
        Append(&key, static_cast<char>(ch));
        ch = std::getc(file);
    } while (IsLetterOrDigit(ch));
    while (IsSpace(ch))
        ch = std::getc(file);
    if (ch != '=')
        return false;
    do
        ch = std::getc(file);
    while (IsSpace(ch));

    // Quotes are dropped, a few escapes kept, and the value ends at the
    // line's end or an unquoted "#"; trailing spaces outside quotes go.
    Text value = {};
    std::size_t trimmed = 0;
    bool quoted = false;
    while (ch != EOF && ch != '\n' && ch != '\r') {
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == '\\') {
            int escaped = std::getc(file);
            if (escaped == '\\' || escaped == '"')
                Append(&value, static_cast<char>(escaped));
            else if (escaped == 'b')
                Append(&value, '\b');
            else if (escaped == 'n')
                Append(&value, '\n');
            else if (escaped == 't')
                Append(&value, '\t');
            else if (escaped != '\r' && escaped != '\n')
                return false;
        } else if (ch == '#' && !quoted) {
            break;
        } else {
            Append(&value, static_cast<char>(ch));
        }
        if (!IsSpace(ch))
            trimmed = value.length;
        ch = std::getc(file);
    }
    if (quoted)
        return false;
    value.length = trimmed;
    reading->ch = ch;

    // Only the first occurrence counts, even when its value is no boolean.
    if (Is(key, kInteropEnabledKey, true) && !reading->key_seen) {
        reading->key_seen = true;
        bool enabled;
        if (ParseBoolean(value, &enabled))
            reading->enabled = enabled;
    }
    return true;
}

} // namespace

bool WslConfEnablesInterop(const char *path)
{
    FILE *file = std::fopen(path, "re");
    if (file == nullptr)
        return true;
    Reading reading = {file, 0, {}, false, true};
    for (;;) {
        if (reading.ch == '#') {
            do
                reading.ch = std::getc(file);
            while (reading.ch != '\n' && reading.ch != EOF);
        }
        if (reading.ch == EOF)
            break;
        do
            reading.ch = std::getc(file);
        while (IsSpace(reading.ch));
        int ch = reading.ch;
        if (ch == EOF)
            break;
        if (ch == '\n' || ch == '#')
            continue;
        if (ch == '\r') {
            int next = std::getc(file);
            if (next != '\n')
                std::ungetc(next, file);
            continue;
        }
        bool parsed = ch == '[' ? ReadSection(&reading)
                                : IsLetter(ch) && ReadKeyValue(&reading);
        if (!parsed)
            break;
    }
    std::fclose(file);
    return reading.enabled;
}
