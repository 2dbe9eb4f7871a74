// An X client's authorization: libXau's authority file, read as it reads
// it, for the one entry libxcb would send.
#include "posix/x_authority.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// More than any authority file holds.
const std::size_t kAuthorityCapacity = 1 << 20;

unsigned ReadShort(const unsigned char *at)
{
    return static_cast<unsigned>(at[0]) << 8 | at[1];
}

// The authority file libXau reads: XAUTHORITY, else $HOME/.Xauthority;
// null with neither. From malloc.
char *AuthorityFileName()
{
    if (const char *named = std::getenv("XAUTHORITY"); named != nullptr)
        return strdup(named);
    const char *home = std::getenv("HOME");
    if (home == nullptr)
        return nullptr;
    const char *tail = home[0] != '\0' && home[1] == '\0' ? ".Xauthority" : "/.Xauthority";
    std::size_t size = std::strlen(home) + std::strlen(tail) + 1;
    char *name = static_cast<char *>(std::malloc(size));
    if (name != nullptr)
        std::snprintf(name, size, "%s%s", home, tail);
    return name;
}

// The file's bytes, from malloc, *length of them; null where it cannot be
// read (then no authorization is sent) or *short_of_memory is set.
unsigned char *ReadAuthorityFile(std::size_t *length, bool *short_of_memory)
{
    *length = 0;
    *short_of_memory = false;
    char *name = AuthorityFileName();
    // libXau checks the real user's right to read it.
    int fd = name != nullptr && access(name, R_OK) == 0 ? open(name, O_RDONLY | O_CLOEXEC) : -1;
    if (name == nullptr && (std::getenv("XAUTHORITY") != nullptr || std::getenv("HOME") != nullptr))
        *short_of_memory = true;
    std::free(name);
    if (fd < 0)
        return nullptr;
    unsigned char *data = static_cast<unsigned char *>(std::malloc(kAuthorityCapacity));
    if (data == nullptr)
        *short_of_memory = true;
    while (data != nullptr && *length < kAuthorityCapacity) {
        ssize_t got = read(fd, data + *length, kAuthorityCapacity - *length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        *length += static_cast<std::size_t>(got);
    }
    close(fd);
    return data;
}

} // namespace

bool FindXAuthorization(unsigned family, const char *address, std::size_t address_length,
                        int number, XAuthorization *found)
{
    static const char *const kKinds[] = {"XDM-AUTHORIZATION-1", "MIT-MAGIC-COOKIE-1"};
    *found = XAuthorization{kNoAuthorization, nullptr, 0, nullptr};
    std::size_t size = 0;
    bool short_of_memory = false;
    found->file = ReadAuthorityFile(&size, &short_of_memory);
    if (found->file == nullptr)
        return !short_of_memory;
    char digits[16];
    std::size_t number_length =
        static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%d", number));
    std::size_t best = sizeof kKinds / sizeof kKinds[0];
    const unsigned char *at = found->file;
    const unsigned char *end = found->file + size;
    while (best > 0) {
        // family, then four counted fields: address, number, name, data.
        const unsigned char *field[4];
        std::size_t field_length[4];
        if (end - at < 2)
            break;
        unsigned entry_family = ReadShort(at);
        at += 2;
        bool whole = true;
        for (int i = 0; i < 4 && whole; ++i) {
            whole = end - at >= 2 && static_cast<std::size_t>(end - at - 2) >= ReadShort(at);
            if (whole) {
                field_length[i] = ReadShort(at);
                field[i] = at + 2;
                at += 2 + field_length[i];
            }
        }
        if (!whole)
            break;
        bool place = family == kFamilyWild || entry_family == kFamilyWild ||
                     (entry_family == family && field_length[0] == address_length &&
                      std::memcmp(field[0], address, address_length) == 0);
        bool display = field_length[1] == 0 || (field_length[1] == number_length &&
                                                std::memcmp(field[1], digits, number_length) == 0);
        if (!place || !display)
            continue;
        for (std::size_t kind = 0; kind < best; ++kind)
            if (std::strlen(kKinds[kind]) == field_length[2] &&
                std::memcmp(kKinds[kind], field[2], field_length[2]) == 0) {
                best = kind;
                found->kind = kind == 1 ? kMagicCookie : kOtherAuthorization;
                found->data = field[3];
                found->length = field_length[3];
                break;
            }
    }
    return true;
}
