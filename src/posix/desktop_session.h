// Whether a desktop session answers: asked on Linux before the BROWSER
// commands and before the desktop openers.
#ifndef SHOPEN_POSIX_DESKTOP_SESSION_H
#define SHOPEN_POSIX_DESKTOP_SESSION_H

#include "posix/shell_route.h"

// Sets *answers when a display answers: the X display DISPLAY names
// (":N", ":N.S", "unix:N": its local socket accepts a connection; on a
// host, "host:N", it is taken to be there), or the Wayland display
// libwayland-client would connect to (WAYLAND_DISPLAY, "wayland-0" when
// unset; a relative name in an absolute XDG_RUNTIME_DIR) accepting one.
// The connections do not wait: a listener with a full queue cannot
// answer. A session bus alone is no display. Returns kAccepted, or the
// status of the shortage that kept the sockets from being tried.
INT_PTR FindDisplay(bool *answers);

// kNoAssociation where no display answers: an opener would start an
// application that dies for want of one. Otherwise it does not answer,
// and the openers are asked.
RouteAnswer RefuseWithoutDesktop(const OpenRequest &request);

// The BROWSER commands (browser_route.h), asked only where no display
// answers: on a desktop its own openers choose the browser.
RouteAnswer AskBrowserWithoutDesktop(const OpenRequest &request);

#endif
