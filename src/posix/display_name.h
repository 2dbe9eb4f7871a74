// An X display's name (DISPLAY) as X clients read it: libxcb's rules.
#ifndef SHOPEN_POSIX_DISPLAY_NAME_H
#define SHOPEN_POSIX_DISPLAY_NAME_H

#include <cstddef>

// How libxcb reaches display `number` of a name [protocol/][host]:number[.screen].
enum XTransport {
    kXUnreachable, // no client takes the name, or its protocol reaches nothing
    kXLocal,       // this machine's socket for the number ("unix" or no host)
    kXTcp,         // port 6000 + number on the host
};

struct XDisplayName {
    // libxcb 1.16 and later: a name that starts with '/' or "unix:" is a
    // socket's path (what follows "unix:"), maybe ending in ".screen";
    // null for any other name. Debian 12's libxcb 1.15 takes no path.
    const char *path;
    // The reading of both versions for any name that does not start with
    // '/' (1.16 and later read a "unix:" one as a path alone).
    XTransport transport;
    // kXLocal with neither protocol nor host (":N"): where the socket does
    // not take the client, TCP to localhost's port is tried.
    bool tcp_fallback;
    // kXTcp: the host, `host_length` bytes of the name.
    const char *host;
    std::size_t host_length;
    // As libxcb's strtoul reads it: leading zeros, blanks and a sign
    // included; the port and the socket's name are made from it as an int.
    int number;
};

// Reads `name` into *parsed; returns false where neither reading takes
// it (no ':' and a number after the last one, or a screen that is not a
// number), and no path is there either.
bool ParseXDisplayName(const char *name, XDisplayName *parsed);

#endif
