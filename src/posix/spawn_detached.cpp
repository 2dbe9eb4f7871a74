// The detached spawn: posix_spawn with a new session, /dev/null for the
// standard streams, default signals, and nothing else of the caller's.
#include "posix/spawn_detached.h"

#include "posix/descriptor_policy.h"

#include <csignal>

#if defined(__APPLE__)
#include <Availability.h>
#endif
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace {

int SetUpAttributes(posix_spawnattr_t *attributes)
{
    sigset_t empty;
    sigset_t every;
    sigemptyset(&empty);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);

    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                  POSIX_SPAWN_SETSIGDEF | SpawnDescriptorFlags();
    int error = posix_spawnattr_setflags(attributes, flags);
    if (error == 0)
        error = posix_spawnattr_setsigmask(attributes, &empty);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(attributes, &every);
    return error;
}

// The change of folder in the child. macOS 26 names the calls as POSIX
// 2024 does and deprecates the older names; a build for older systems
// keeps the names they have.
int AddChangeOfFolder(posix_spawn_file_actions_t *actions, StartFolder folder)
{
#if defined(__MAC_OS_X_VERSION_MIN_REQUIRED) && __MAC_OS_X_VERSION_MIN_REQUIRED >= 260000
    if (folder.held >= 0)
        return posix_spawn_file_actions_addfchdir(actions, folder.held);
    return posix_spawn_file_actions_addchdir(actions, folder.name);
#else
    if (folder.held >= 0)
        return posix_spawn_file_actions_addfchdir_np(actions, folder.held);
    return posix_spawn_file_actions_addchdir_np(actions, folder.name);
#endif
}

// Standard input on /dev/null, and output and error on `onto` (each on
// /dev/null where its descriptor is -1).
int SetUpFileActions(posix_spawn_file_actions_t *actions,
                     StartFolder folder, const int onto[2])
{
    int error = posix_spawn_file_actions_addopen(actions, STDIN_FILENO,
                                                 "/dev/null", O_RDONLY, 0);
    for (int fd = STDOUT_FILENO; error == 0 && fd <= STDERR_FILENO; ++fd) {
        int given = onto[fd - STDOUT_FILENO];
        error = given >= 0
                    ? posix_spawn_file_actions_adddup2(actions, given, fd)
                    : posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0 && (folder.held >= 0 || folder.name != nullptr))
        error = AddChangeOfFolder(actions, folder);
    return error;
}

} // namespace

int SpawnDetached(const char *path, char *const argv[], char *const envp[],
                  StartFolder folder, int output, pid_t *child)
{
    return SpawnDetachedOnto(path, argv, envp, folder, output, STDOUT_FILENO, child);
}

int SpawnDetachedOnto(const char *path, char *const argv[], char *const envp[],
                      StartFolder folder, int output, int stream, pid_t *child)
{
    return SpawnDetachedOntoBoth(path, argv, envp, folder,
                                 stream == STDOUT_FILENO ? output : -1,
                                 stream == STDERR_FILENO ? output : -1, child);
}

int SpawnDetachedOntoBoth(const char *path, char *const argv[], char *const envp[],
                          StartFolder folder, int output, int errors, pid_t *child)
{
    KeepDescriptorsFromChild();
    const int onto[2] = {output, errors};

    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0)
        return error;
    posix_spawn_file_actions_t actions;
    error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        posix_spawnattr_destroy(&attributes);
        return error;
    }

    error = SetUpAttributes(&attributes);
    if (error == 0)
        error = SetUpFileActions(&actions, folder, onto);
    if (error == 0)
        error = posix_spawn(child, path, &actions, &attributes, argv, envp);

    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}
