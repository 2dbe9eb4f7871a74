// The platform's routes for a document, folder or URL, in order, chosen
// once for the build (shell_routes_linux.cpp or shell_routes_macos.cpp).
#ifndef SHOPEN_POSIX_SHELL_ROUTES_H
#define SHOPEN_POSIX_SHELL_ROUTES_H

#include "posix/shell_route.h"

#include <cstddef>

// The routes, most wanted first; none answering means no application.
extern const ShellRoute kShellRoutes[];
extern const std::size_t kShellRouteCount;

#endif
