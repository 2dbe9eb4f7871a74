#ifndef SHOPEN_POSIX_SPAWN_DETACHED_H
#define SHOPEN_POSIX_SPAWN_DETACHED_H

// Starts `path` with `argv` as a desktop would and does not wait for it:
// in a session of its own, in `directory` when that is not null, with
// standard input, output and error on /dev/null, no other descriptor of
// the caller, default signal dispositions, an empty signal mask and the
// caller's environment. Returns 0 or the errno of the failure, exec
// failures included.
int SpawnDetached(const char *path, char *const argv[], const char *directory);

#endif
