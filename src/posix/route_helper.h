// A route's helper program (an opener, wslpath, the Windows build): found,
// given its environment, started and awaited the one way every route does.
#ifndef SHOPEN_POSIX_ROUTE_HELPER_H
#define SHOPEN_POSIX_ROUTE_HELPER_H

#include "posix/await_child.h"
#include "posix/shell_api.h"
#include "posix/shell_route.h"

#include <cstddef>

// How long an opener has to give its verdict. One still running then is
// taken to be running the application in the foreground, which means the
// request was accepted.
const int kVerdictBoundMilliseconds = 1000;

// The helper's absolute path, from malloc: `program` itself when it holds
// a slash and may be executed, else what PATH's absolute entries find. Null with *status
// set: kRouteDidNotAnswer when there is none, or the shortage's status.
char *FindHelper(const char *program, INT_PTR *status);

// The caller's environment as a helper gets it: PATH as the tool's own
// look-ups read it, and HOME and the XDG base directories likewise, since
// a helper runs in the request's directory, where a relative entry would
// find programs, applications or associations planted there. The array
// is from malloc, and so is *rewritten, which holds the entries it
// changed; null when memory ran out.
char **HelperEnvironment(char **rewritten);

// How a helper that could be asked fared.
struct HelperAnswer {
    ChildFate fate;
    int exit_code;          // when it exited
    std::size_t length;     // of the output kept
};

// Starts the helper `argv[0]` with `envp` in `folder` and waits up to
// `bound_ms` for it (however long it takes when negative), keeping up to
// `capacity` bytes of its `stream` (standard output unless said) in
// `output` when that is not null. Returns kAccepted
// with *answer filled in; kRouteDidNotAnswer when it did not start, or
// exited 127 as exec wrappers do when its interpreter or a library is
// missing; or the status of the system's shortage: of memory, processes
// or descriptors, of room for its arguments and environment, or of so few
// descriptors that its failure says nothing else.
INT_PTR RunHelper(char *const argv[], char *const envp[], StartFolder folder,
                  int bound_ms, char *output, std::size_t capacity,
                  HelperAnswer *answer, ChildStream stream = kChildOutput);

// As RunHelper with its output kept, for a helper the route answers for to
// its end (SpawnAndCollectToItsEnd): one still running at the bound has
// been ended (fate kChildRunning), and an interrupt ends it before it ends
// this process.
INT_PTR RunHelperToItsEnd(char *const argv[], char *const envp[], StartFolder folder,
                          int bound_ms, char *output, std::size_t capacity,
                          HelperAnswer *answer);

// As RunHelperToItsEnd, with the bound standing only until the helper's
// standard error carries `sign` (SpawnAndCollectOnceHeard); *heard says
// whether it came.
INT_PTR RunHelperToItsEndOnceHeard(char *const argv[], char *const envp[], StartFolder folder,
                                   int bound_ms, char sign, char *output, std::size_t capacity,
                                   HelperAnswer *answer, bool *heard);

#endif
