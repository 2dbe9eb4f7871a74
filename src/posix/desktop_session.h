// Whether a desktop session answers, asked once per request on Linux: it
// decides between the BROWSER commands and the desktop's openers.
#ifndef SHOPEN_POSIX_DESKTOP_SESSION_H
#define SHOPEN_POSIX_DESKTOP_SESSION_H

#include "posix/shell_route.h"

#include <cstddef>

// What the probe found.
struct DisplayFound {
    bool answers;
    // Where the display that answered was found by default rather than
    // named (wayland-0, WAYLAND_DISPLAY unset): the environment entry that
    // names it for what is started, so that every application sees the
    // display decided on. Null otherwise.
    const char *default_entry;
};

// Fills *found: a display answers where the X display DISPLAY names, read
// as libxcb reads it (display_name.h), takes the connection setup an X
// client would send, or else the Wayland display libwayland-client would
// connect to (WAYLAND_DISPLAY, "wayland-0" when unset; a relative name in
// an absolute XDG_RUNTIME_DIR) accepts a connection. An X display's local
// socket (Linux's abstract one, then /tmp/.X11-unix/XN, then for ":N" TCP
// to this machine, as libxcb falls back), or its port 6000+N on this
// machine (localhost, 127.0.0.0/8, ::1), is connected to without waiting
// past a bound; a display on another host is taken to be there, since no
// check may wait on the network. The setup carries the authorization of
// XAUTHORITY (else ~/.Xauthority) for the display, MIT-MAGIC-COOKIE-1 or
// none; where the entry is another kind, the display is taken to answer.
// Only a refusal (Failed, Authenticate, or the connection closed before
// any answer) makes it no display: an answer not there within the bound
// counts as one. A listener with a full queue cannot answer. A session
// bus alone is no display. Returns kAccepted, or the status of the
// shortage that kept the sockets from being tried.
INT_PTR FindDisplay(DisplayFound *found);

// Linux's routes after the Windows shell: the display is probed once, and
// the request goes to `without` in turn where none answers, and has no
// application when none of them takes it (an opener would start an
// application that dies for want of a display, and report success); or
// to `with` in turn, each told the display found (OpenRequest).
RouteAnswer AskBySession(const OpenRequest &request, const ShellRoute *without,
                         std::size_t without_count, const ShellRoute *with, std::size_t with_count);

#endif
