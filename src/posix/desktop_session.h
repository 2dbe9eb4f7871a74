// Whether a desktop session exists at all: a route of Linux's, asked
// before the desktop openers.
#ifndef SHOPEN_POSIX_DESKTOP_SESSION_H
#define SHOPEN_POSIX_DESKTOP_SESSION_H

#include "posix/shell_route.h"

// kNoAssociation where neither DISPLAY nor WAYLAND_DISPLAY is set and not
// empty and there is no session bus (no DBUS_SESSION_BUS_ADDRESS set and
// not empty, no socket at $XDG_RUNTIME_DIR/bus); otherwise
// kRouteDidNotAnswer, and the openers are asked.
INT_PTR RefuseWithoutDesktop(const OpenRequest &request);

#endif
