// The browser the session names in BROWSER, for web links: a route.
#ifndef SHOPEN_POSIX_BROWSER_ROUTE_H
#define SHOPEN_POSIX_BROWSER_ROUTE_H

#include "posix/shell_route.h"

// Where BROWSER is set and not empty and the request is an http: or
// https: URL (its scheme in any case): BROWSER's entries, separated by
// ':', tried in order, each read as browser_entry.h says; its first word
// names the program, found as an opener's, as written (a relative one
// against the caller's folder, not the request's directory, where it
// runs). An entry
// that exits 0 within the openers' bound, or still runs then, has accepted
// the request; one that cannot start or fails lets the next be tried, and
// so does one refused for want of resources (its arguments are its own,
// so the next may fit). Answers kAccepted, or the status of a shortage
// when one was met and no entry accepted; does not answer where the route
// does not apply or no entry accepted.
RouteAnswer AskBrowser(const OpenRequest &request);

#endif
