// A route: one way of asking the shell to open a document, folder or URL.
//
// The routes are tried in the platform's order (shell_routes.h) until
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
    int verdict_bound_ms;   // how long an opener may decide (kUnbounded: however long)
};

// What a route says of a request: its status; or nothing, where it could
// not be asked (it does not apply here, or its helper is missing or cannot
// start), and then the next route is asked.
struct RouteAnswer {
    bool answered;
    INT_PTR status; // when answered
};

const RouteAnswer kNotAnswered = {false, 0};

inline RouteAnswer Answered(INT_PTR status)
{
    return RouteAnswer{true, status};
}

typedef RouteAnswer (*ShellRoute)(const OpenRequest &request);

#endif
