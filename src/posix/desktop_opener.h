// The desktop's own openers, for documents, folders and URLs: routes.
#ifndef SHOPEN_POSIX_DESKTOP_OPENER_H
#define SHOPEN_POSIX_DESKTOP_OPENER_H

#include "posix/shell_route.h"

// Each hands the request's location (an absolute path or a URL) to its
// opener, in the request's directory, and returns the opener's verdict as
// a shell status; it does not answer where the opener is not there or
// could not start. Parameters are not the opener's: they are dropped.
RouteAnswer AskGio(const OpenRequest &request);
RouteAnswer AskXdgOpen(const OpenRequest &request);
RouteAnswer AskMacOpen(const OpenRequest &request);

#endif
