// One child launch, described once, and the one call that starts it and
// waits for its verdict.
#ifndef SHOPEN_POSIX_CHILD_LAUNCH_H
#define SHOPEN_POSIX_CHILD_LAUNCH_H

#include "posix/launch_description.h"

// The launch of `path` by its name with `argv` and `envp` in `folder`,
// waited for as `bound_ms` says: nothing collected, not owned to its end
// and no sign awaited, until the caller says otherwise.
ChildLaunch DescribeLaunch(const char *path, char *const argv[], char *const envp[],
                           StartFolder folder, int bound_ms);

// Starts the child in a session of its own, in its folder, with default
// signal dispositions, an empty signal mask and no descriptor of the
// caller's but its standard three; then waits for it as described,
// whatever the caller's signal mask or SIGCHLD disposition, and without
// changing either (a caller reaping every child with waitpid(-1) does not
// take this one's verdict). Returns 0 with *outcome filled in, or the
// errno of the failure to start it, exec failures included.
int LaunchChild(const ChildLaunch &launch, ChildOutcome *outcome);

#endif
