// The grammar of an X display's name, kept apart from any socket so that
// its table (tests/tables/display_name_test.cpp) can hold every form.
#include "posix/display_name.h"

#include <cstdlib>
#include <cstring>

namespace {

bool Equals(const char *text, std::size_t length, const char *word)
{
    return std::strlen(word) == length && std::strncmp(text, word, length) == 0;
}

// [protocol/][host]:number[.screen], as libxcb's _xcb_parse_display and
// _xcb_open read it: the protocol ends at the last '/', the host at the
// last ':'.
bool ParseNumbered(const char *name, XDisplayName *parsed)
{
    const char *protocol = nullptr;
    std::size_t protocol_length = 0;
    if (const char *slash = std::strrchr(name, '/'); slash != nullptr) {
        protocol = name;
        protocol_length = static_cast<std::size_t>(slash - name);
        name = slash + 1;
    }
    const char *colon = std::strrchr(name, ':');
    if (colon == nullptr)
        return false;
    char *end = nullptr;
    unsigned long number = std::strtoul(colon + 1, &end, 10);
    if (end == colon + 1)
        return false;
    if (*end != '\0') {
        if (*end != '.')
            return false;
        char *screen_end = nullptr;
        std::strtoul(end + 1, &screen_end, 10);
        if (screen_end == end + 1 || *screen_end != '\0')
            return false;
    }
    // libxcb keeps it in an int; so does its port and its socket's name.
    parsed->number = static_cast<int>(number);
    parsed->host = name;
    parsed->host_length = static_cast<std::size_t>(colon - name);
    bool unix_protocol = protocol != nullptr && Equals(protocol, protocol_length, "unix");
    bool local =
        unix_protocol || parsed->host_length == 0 || Equals(name, parsed->host_length, "unix");
    if (local) {
        // Its sockets refuse any protocol but "unix".
        parsed->transport = protocol == nullptr || unix_protocol ? kXLocal : kXUnreachable;
        parsed->tcp_fallback = protocol == nullptr && parsed->host_length == 0;
        return true;
    }
    bool tcp = protocol == nullptr || Equals(protocol, protocol_length, "tcp") ||
               Equals(protocol, protocol_length, "inet") ||
               Equals(protocol, protocol_length, "inet6");
    parsed->transport = tcp ? kXTcp : kXUnreachable;
    return true;
}

} // namespace

bool ParseXDisplayName(const char *name, XDisplayName *parsed)
{
    *parsed = XDisplayName{nullptr, kXUnreachable, false, nullptr, 0, 0};
    if (name[0] == '/')
        parsed->path = name;
    else if (std::strncmp(name, "unix:", 5) == 0)
        parsed->path = name + 5;
    bool numbered = name[0] != '/' && ParseNumbered(name, parsed);
    if (!numbered)
        parsed->transport = kXUnreachable;
    return numbered || (parsed->path != nullptr && parsed->path[0] != '\0');
}
