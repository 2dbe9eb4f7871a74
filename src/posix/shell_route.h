// A route: one way of asking the shell to open a document, folder or URL.
//
// The routes are tried in the platform's order (platform_rules.h) until
// one answers; each answers shortages, unusable helpers and its bound the
// same way, through route_helper.h.
#ifndef SHOPEN_POSIX_SHELL_ROUTE_H
#define SHOPEN_POSIX_SHELL_ROUTE_H

#include "posix/resolve_target.h"
#include "posix/shell_api.h"
#include "posix/child_launch.h"

// What a route is asked to open.
struct OpenRequest {
    const ResolvedTarget *target;
    const char *parameters; // null for none
    StartFolder directory;  // the caller's own folder where none was given
};

// A route that could not be asked (it does not apply here, or its helper
// is missing or cannot start) has said nothing of the target: the next
// route is asked.
const INT_PTR kRouteDidNotAnswer = -1;

// Returns the request's status, or kRouteDidNotAnswer.
typedef INT_PTR (*ShellRoute)(const OpenRequest &request);

#endif
