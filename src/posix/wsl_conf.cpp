// /etc/wsl.conf read the way WSL's own configuration parser reads it, for
// the one setting the WSL route needs: whether interop is on.
//
// WSL parses the file with its shared .gitconfig-style parser and stops at
// the first line it cannot parse, keeping what came before; so does this.
// Only [interop]'s "enabled" matters, so names are compared as they are
// read and of a value only what a boolean could be is kept: the reading
// needs no memory beyond its own buffer.
#include "posix/wsl_conf.h"

#include "posix/ascii.h"
#include "posix/status.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kInteropSection[] = "interop";
const char kEnabledKey[] = "enabled";
const int kEnd = -1;
// More than the longest boolean WSL takes ("false").
const std::size_t kValueKept = 8;

// The file, read through a buffer of its own.
struct Reader {
    int fd;
    unsigned char buffer[512];
    std::size_t next;
    std::size_t filled;
    INT_PTR status; // kAccepted, or the shortage that stopped the reading
};

// The next byte, or kEnd at the end of the file or on a failure.
int Next(Reader *reader)
{
    while (reader->next == reader->filled) {
        if (reader->status != kAccepted)
            return kEnd;
        ssize_t got = read(reader->fd, reader->buffer, sizeof reader->buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && IsShortage(errno))
            reader->status = StatusFromShortage(errno);
        if (got <= 0)
            return kEnd;
        reader->next = 0;
        reader->filled = std::size_t(got);
    }
    return reader->buffer[reader->next++];
}

// One byte given back, to be read again.
void GiveBack(Reader *reader)
{
    --reader->next;
}

// ASCII only, as WSL's parser sees letters and digits in its C locale.
bool IsLetterOrDigit(int ch)
{
    return IsLetter(ch) || (ch >= '0' && ch <= '9');
}

// A name being read, compared with `expected` in any case as it grows.
struct Name {
    const char *expected;
    std::size_t length;
    bool matches;
};

void AddToName(Name *name, int ch)
{
    char wanted = name->expected[name->length];
    name->matches = name->matches && wanted != '\0' && (ch | 0x20) == wanted;
    if (name->matches)
        ++name->length;
}

bool IsExpected(const Name &name)
{
    return name.matches && name.expected[name.length] == '\0';
}

// The state of one pass over the file.
struct Reading {
    Reader *reader;
    int ch;          // the character last read
    bool in_interop; // the current [section] is [interop]
    bool key_seen;   // interop.enabled was given once already
    bool enabled;
};

// "[name]" and what may follow it on its line; false for a malformed one.
bool ReadSection(Reading *reading)
{
    int ch = Next(reading->reader);
    if (!IsLetter(ch))
        return false;
    Name name = {kInteropSection, 0, true};
    do {
        AddToName(&name, ch);
        ch = Next(reading->reader);
    } while (IsLetterOrDigit(ch));
    if (ch != ']')
        return false;
    do
        ch = Next(reading->reader);
    while (IsBlank(ch));
    if (ch != kEnd && ch != '\n' && ch != '\r' && ch != '#')
        return false;
    reading->ch = ch;
    reading->in_interop = IsExpected(name);
    return true;
}

// The booleans WSL accepts: 1, 0, true and false in any case.
bool ParseBoolean(const char *value, std::size_t length, bool *result)
{
    if ((length == 1 && value[0] == '1') || (length == 4 && strncasecmp(value, "true", 4) == 0)) {
        *result = true;
        return true;
    }
    if ((length == 1 && value[0] == '0') || (length == 5 && strncasecmp(value, "false", 5) == 0)) {
        *result = false;
        return true;
    }
    return false;
}

// "key = value" whose key begins with reading->ch; false for a malformed
// line.
bool ReadKeyValue(Reading *reading)
{
    Reader *reader = reading->reader;
    Name key = {kEnabledKey, 0, reading->in_interop};
    int ch = reading->ch;
    do {
        AddToName(&key, ch);
        ch = Next(reader);
    } while (IsLetterOrDigit(ch));
    while (IsBlank(ch))
        ch = Next(reader);
    if (ch != '=')
        return false;
    do
        ch = Next(reader);
    while (IsBlank(ch));
    // Quotes are dropped, a few escapes kept, and the value ends at the
    // line's end or an unquoted "#"; trailing spaces outside quotes go.
    // Of the value, its length and its first bytes are kept.
    char value[kValueKept];
    std::size_t length = 0;
    std::size_t trimmed = 0;
    bool quoted = false;
    while (ch != kEnd && ch != '\n' && ch != '\r') {
        int add = kEnd;
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == '\\') {
            int escaped = Next(reader);
            if (escaped == '\\' || escaped == '"')
                add = escaped;
            else if (escaped == 'b')
                add = '\b';
            else if (escaped == 'n')
                add = '\n';
            else if (escaped == 't')
                add = '\t';
            else if (escaped != '\r' && escaped != '\n')
                return false;
        } else if (ch == '#' && !quoted) {
            break;
        } else {
            add = ch;
        }
        if (add != kEnd) {
            if (length < kValueKept)
                value[length] = static_cast<char>(add);
            ++length;
        }
        if (!IsBlank(ch))
            trimmed = length;
        ch = Next(reader);
    }
    if (quoted)
        return false;
    reading->ch = ch;
    // Only the first occurrence counts, even when its value is no boolean.
    if (IsExpected(key) && !reading->key_seen) {
        reading->key_seen = true;
        bool enabled;
        if (trimmed <= kValueKept && ParseBoolean(value, trimmed, &enabled))
            reading->enabled = enabled;
    }
    return true;
}

void ReadSettings(Reading *reading)
{
    Reader *reader = reading->reader;
    for (;;) {
        if (reading->ch == '#') {
            do
                reading->ch = Next(reader);
            while (reading->ch != '\n' && reading->ch != kEnd);
        }
        if (reading->ch == kEnd)
            return;
        do
            reading->ch = Next(reader);
        while (IsBlank(reading->ch));
        int ch = reading->ch;
        if (ch == kEnd)
            return;
        if (ch == '\n' || ch == '#')
            continue;
        if (ch == '\r') {
            int after = Next(reader);
            if (after != '\n' && after != kEnd)
                GiveBack(reader);
            continue;
        }
        bool parsed = ch == '[' ? ReadSection(reading) : IsLetter(ch) && ReadKeyValue(reading);
        if (!parsed)
            return;
    }
}

} // namespace

INT_PTR ReadWslConf(const char *path, bool *interop_enabled)
{
    *interop_enabled = true;
    // Without blocking, so that a FIFO in its place holds nothing up.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return IsShortage(errno) ? StatusFromShortage(errno) : kAccepted;
    struct stat info;
    INT_PTR status = kAccepted;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        Reader reader = {fd, {}, 0, 0, kAccepted};
        Reading reading = {&reader, 0, false, false, true};
        ReadSettings(&reading);
        status = reader.status;
        if (status == kAccepted)
            *interop_enabled = reading.enabled;
    }
    close(fd);
    return status;
}
