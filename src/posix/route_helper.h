// A route's helper program (an opener, wslpath, the Windows build): found,
// given its environment, started and awaited the one way every route does.
#ifndef SHOPEN_POSIX_ROUTE_HELPER_H
#define SHOPEN_POSIX_ROUTE_HELPER_H

#include "posix/child_launch.h"
#include "posix/shell_api.h"
#include "posix/shell_route.h"

#include <cstddef>

// How long an opener has to give its verdict. One still running then is
// taken to be running the application in the foreground, which means the
// request was accepted.
const int kVerdictBoundMilliseconds = 1000;

// The helper's absolute path, from malloc: `program` itself when it holds
// a slash and may be executed, else what PATH's absolute entries find.
// Null with *failure set: kNotAnswered when there is none, or the
// shortage's status.
char *FindHelper(const char *program, RouteAnswer *failure);

// The caller's environment as a helper gets it: PATH as the tool's own
// look-ups read it, and HOME and the XDG base directories likewise, since
// a helper runs in the request's directory, where a relative entry would
// find programs, applications or associations planted there. The array
// is from malloc, and so is *rewritten, which holds the entries it
// changed; null when memory ran out.
char **HelperEnvironment(char **rewritten);

// Whether a helper succeeded: it exited 0, or still ran at its bound
// (an opener or a browser then runs the application itself).
bool HelperSucceeded(const ChildOutcome &outcome);

// Starts the helper (described with DescribeLaunch) and waits for it as
// `helper` says. Returns true
// with *answer filled in; or false with *failure set: kNotAnswered when it
// did not start, or exited 127 as exec wrappers do when its interpreter or
// a library is missing; or the status of the system's shortage: of
// memory, processes or descriptors, of room for its arguments and
// environment (see StatusFromSpawnError), of a process refused by the
// system (as a program's start is answered), or of so few descriptors
// that its failure says nothing else.
bool RunHelper(const ChildLaunch &helper, ChildOutcome *answer, RouteAnswer *failure);

#endif
