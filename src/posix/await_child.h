// Starting a child and waiting for its verdict: an exit status, or output.
#ifndef SHOPEN_POSIX_AWAIT_CHILD_H
#define SHOPEN_POSIX_AWAIT_CHILD_H

#include "posix/spawn_detached.h"

#include <cstddef>

// How a child started here fared.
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
                  StartFolder folder, int bound_ms, ChildFate *fate,
                  int *exit_code);

// The stream of a child that is collected, by its descriptor number.
enum ChildStream {
    kChildOutput = 1, // standard output: what a helper answers
    kChildErrors = 2, // standard error: why an opener failed
};

// As SpawnAndAwait, with the child's `stream` on a pipe, keeping the first
// `capacity` bytes it wrote in `output` (*length of them); a negative
// `bound_ms` waits however long it takes. It waits for the child, not for
// the end of its output, so that a descendant that holds the pipe cannot
// hold the caller.
int SpawnAndCollect(const char *path, char *const argv[], char *const envp[],
                    StartFolder folder, int bound_ms, ChildStream stream,
                    char *output, std::size_t capacity, std::size_t *length,
                    ChildFate *fate, int *exit_code);

// As SpawnAndCollect, for a child the caller answers for to its end, so
// that nothing it was asked to do happens once the caller has given up:
// one still running at the bound is killed and reaped (*fate stays
// kChildRunning); and when this process is interrupted meanwhile
// (SIGINT, SIGTERM or SIGHUP, each unless the caller ignores it) the
// child is killed and reaped, and the signal then takes its course, which
// by default ends this process as the signal would have (*fate is
// kChildKilled should it return).
int SpawnAndCollectToItsEnd(const char *path, char *const argv[], char *const envp[],
                            StartFolder folder, int bound_ms, char *output,
                            std::size_t capacity, std::size_t *length, ChildFate *fate,
                            int *exit_code);

// As SpawnAndCollectToItsEnd, with the child's standard error watched for
// the byte `sign`: the bound stands until the sign comes, and from then on
// the child is awaited however long it takes (*heard says whether it
// came). What else the child writes there is dropped.
int SpawnAndCollectOnceHeard(const char *path, char *const argv[], char *const envp[],
                             StartFolder folder, int bound_ms, char sign, char *output,
                             std::size_t capacity, std::size_t *length, ChildFate *fate,
                             int *exit_code, bool *heard);

#endif
