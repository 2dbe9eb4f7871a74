// How a desktop opener is given a request: the words around the location.
#ifndef SHOPEN_POSIX_OPENER_ARGUMENTS_H
#define SHOPEN_POSIX_OPENER_ARGUMENTS_H

#include "posix/shell_route.h"

// An opener's own words, as data.
struct OpenerWords {
    const char *fixed_argument; // before the location; null for none
    // The option that launches an application bundle, and the one that
    // passes it arguments; null for an opener that launches none.
    const char *application_option;
    const char *arguments_option;
};

// gio open, xdg-open and macOS's open(1).
extern const OpenerWords kGioWords;
extern const OpenerWords kXdgOpenWords;
extern const OpenerWords kMacOpenWords;

// The opener's argv, from malloc, null-terminated (null when memory ran
// out): `program`, the fixed argument, and the location; for an
// application, launched through the opener's option, with the parameters
// split as a program's are, into *split (from malloc too). Parameters
// are dropped for every other target.
char **OpenerArguments(const OpenerWords &words, char *program, const OpenRequest &request,
                       char **split);

#endif
