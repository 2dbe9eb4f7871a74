// Starting a program detached, as a desktop starts an application.
#ifndef SHOPEN_POSIX_SPAWN_DETACHED_H
#define SHOPEN_POSIX_SPAWN_DETACHED_H

#include <sys/types.h>

// Starts `path` with `argv` and `envp` and does not wait for it: in a
// session of its own, in `directory` when that is not null, with standard
// input, output and error on /dev/null (standard output on `output`
// instead when that is not -1), no other descriptor of the caller (see
// descriptor_policy.h), default signal dispositions and an empty signal
// mask. Returns 0 with *child set, or the errno of the failure, exec
// failures included.
int SpawnDetached(const char *path, char *const argv[], char *const envp[],
                  const char *directory, int output, pid_t *child);

// As SpawnDetached, with the child's `stream` (STDOUT_FILENO or
// STDERR_FILENO) on `output` instead when that is not -1.
int SpawnDetachedOnto(const char *path, char *const argv[], char *const envp[],
                      const char *directory, int output, int stream, pid_t *child);

#endif
