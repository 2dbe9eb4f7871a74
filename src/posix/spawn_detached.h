// Starting a program detached, as a desktop starts an application.
#ifndef SHOPEN_POSIX_SPAWN_DETACHED_H
#define SHOPEN_POSIX_SPAWN_DETACHED_H

#include <sys/types.h>

// Where a child starts: the folder `held` open (a descriptor) when that is
// not -1, since a folder made at the same name meanwhile is another; else
// the folder at `name`; else, with neither, the caller's own.
struct StartFolder {
    const char *name;
    int held;
};

const StartFolder kCallersFolder = {nullptr, -1};

// Starts `path` with `argv` and `envp` and does not wait for it: in a
// session of its own, in `folder`, with standard input, output and error
// on /dev/null (standard output on `output` instead when that is not -1),
// no other descriptor of the caller (see descriptor_policy.h), default
// signal dispositions and an empty signal mask. Returns 0 with *child set, or the errno of the failure, exec
// failures included.
int SpawnDetached(const char *path, char *const argv[], char *const envp[],
                  StartFolder folder, int output, pid_t *child);

// As SpawnDetached, with the child's `stream` (STDOUT_FILENO or
// STDERR_FILENO) on `output` instead when that is not -1.
int SpawnDetachedOnto(const char *path, char *const argv[], char *const envp[],
                      StartFolder folder, int output, int stream, pid_t *child);
// As SpawnDetached, with standard output on `output` and standard error on
// `errors`, each where it is not -1.
int SpawnDetachedOntoBoth(const char *path, char *const argv[], char *const envp[],
                          StartFolder folder, int output, int errors, pid_t *child);

#endif
