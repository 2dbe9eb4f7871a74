// A helper's environment with the display the session's probe found.
#ifndef SHOPEN_POSIX_SESSION_ENVIRONMENT_H
#define SHOPEN_POSIX_SESSION_ENVIRONMENT_H

#include "posix/shell_route.h"

// `envp` (from malloc, its entries not) with the request's display entry
// added at its end, in an array from malloc that replaces it; `envp`
// itself where the request names none. The process's own environment is
// never changed: a library must not. Null when memory ran out, `envp`
// freed then too.
char **WithSessionDisplay(char **envp, const OpenRequest &request);

#endif
