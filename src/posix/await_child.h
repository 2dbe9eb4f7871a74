// Starting a child and waiting a bounded time for its verdict.
#ifndef SHOPEN_POSIX_AWAIT_CHILD_H
#define SHOPEN_POSIX_AWAIT_CHILD_H

// How a child started by SpawnAndAwait fared.
enum ChildFate {
    kChildRunning, // still running at the bound, and left to run
    kChildExited,  // exited with *exit_code
    kChildKilled,  // ended by a signal
    kChildStopped, // stopped before it gave a verdict; it has been ended
};

// Starts `path` as SpawnDetached does and waits up to `bound_ms` for it to
// end, whatever the caller's signal mask or SIGCHLD disposition; a child
// still running then lives on and is never waited for. Returns 0 with
// *fate set, or the errno of the failure to start it.
int SpawnAndAwait(const char *path, char *const argv[], char *const envp[],
                  const char *directory, int bound_ms, ChildFate *fate,
                  int *exit_code);

#endif
