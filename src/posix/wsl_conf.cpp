// /etc/wsl.conf read the way WSL's own configuration parser reads it, for
// the one setting the WSL route needs: whether interop is on.
//
// WSL parses the file with its shared .gitconfig-style parser and stops at
// the first line it cannot parse, keeping what came before; so does this.
#include "posix/wsl_conf.h"

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

const char kInteropEnabledKey[] = "interop.enabled";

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
bool ParseBoolean(const std::string &value, bool *result)
{
    if (value == "1" || strcasecmp(value.c_str(), "true") == 0) {
        *result = true;
        return true;
    }
    if (value == "0" || strcasecmp(value.c_str(), "false") == 0) {
        *result = false;
        return true;
    }
    return false;
}

// The state of one pass over the file.
struct Reading {
    FILE *file;
    int ch;              // the character last read
    std::string section; // the current [section], empty before any
    bool key_seen;       // interop.enabled was given once already
    bool enabled;
};

// "[name]" and what may follow it on its line; false for a malformed one.
bool ReadSection(Reading *reading)
{
    int ch = std::getc(reading->file);
    if (!IsLetter(ch))
        return false;
    std::string name;
    do {
        name += static_cast<char>(ch);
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
    std::string key = reading->section.empty() ? "" : reading->section + ".";
    int ch = reading->ch;
    do {
        key += static_cast<char>(ch);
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
    std::string value;
    std::size_t trimmed = 0;
    bool quoted = false;
    while (ch != EOF && ch != '\n' && ch != '\r') {
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == '\\') {
            int escaped = std::getc(file);
            if (escaped == '\\' || escaped == '"')
                value += static_cast<char>(escaped);
            else if (escaped == 'b')
                value += '\b';
            else if (escaped == 'n')
                value += '\n';
            else if (escaped == 't')
                value += '\t';
            else if (escaped != '\r' && escaped != '\n')
                return false;
        } else if (ch == '#' && !quoted) {
            break;
        } else {
            value += static_cast<char>(ch);
        }
        if (!IsSpace(ch))
            trimmed = value.size();
        ch = std::getc(file);
    }
    if (quoted)
        return false;
    value.resize(trimmed);
    reading->ch = ch;

    // Only the first occurrence counts, even when its value is no boolean.
    if (strcasecmp(key.c_str(), kInteropEnabledKey) == 0 && !reading->key_seen) {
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
    Reading reading = {file, 0, std::string(), false, true};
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
