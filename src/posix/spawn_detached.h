#ifndef SHOPEN_POSIX_SPAWN_DETACHED_H
#define SHOPEN_POSIX_SPAWN_DETACHED_H

// Starts `path` with `argv` as a desktop would and does not wait for it:
// in a session of its own, in `directory` when that is not null, with
// standard input, output and error on /dev/null, no other descriptor of
// the caller, default signal dispositions, an empty signal mask and the
// caller's environment. Returns 0 or the errno of the failure, exec
// failures included.
//
// To keep its descriptors from the child, it marks every descriptor of the
// calling process above 2 close-on-exec, and leaves them so; where the
// spawn itself can close them (macOS), the caller's are left alone.
int SpawnDetached(const char *path, char *const argv[], const char *directory);

// How a child started by SpawnAndAwait fared.
enum ChildFate {
    kChildRunning, // still running at the bound, and left to run
    kChildExited,  // exited with *exit_code
    kChildKilled,  // ended by a signal
};

// Starts `path` as SpawnDetached does and waits up to `bound_ms` for it to
// end, whatever the caller's signal mask or SIGCHLD disposition; a child
// still running then lives on and is never waited for. Returns 0 with
// *fate set, or the errno of the failure to start it.
int SpawnAndAwait(const char *path, char *const argv[], const char *directory,
                  int bound_ms, ChildFate *fate, int *exit_code);

#endif
