#include "spawn_detached.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

void MarkCloseOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Linux 5.11 and later mark every descriptor in one call, which costs less
// than listing them.
bool MarkAllCloseOnExec()
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    return syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#else
    return false;
#endif
}

// Whatever the caller left open beyond the standard three must not reach
// the launched program, or it could hold the caller's pipes open for as
// long as it runs.
void KeepDescriptorsFromChild()
{
    if (MarkAllCloseOnExec())
        return;
    DIR *listing = opendir("/dev/fd");
    if (listing != nullptr) {
        int own = dirfd(listing);
        while (struct dirent *entry = readdir(listing)) {
            char *end = nullptr;
            long fd = std::strtol(entry->d_name, &end, 10);
            if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own &&
                fd <= INT_MAX)
                MarkCloseOnExec(static_cast<int>(fd));
        }
        closedir(listing);
        return;
    }
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        MarkCloseOnExec(fd);
}

int SetUpAttributes(posix_spawnattr_t *attributes)
{
    sigset_t empty;
    sigset_t every;
    sigemptyset(&empty);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);

    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                  POSIX_SPAWN_SETSIGDEF;
    int error = posix_spawnattr_setflags(attributes, flags);
    if (error == 0)
        error = posix_spawnattr_setsigmask(attributes, &empty);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(attributes, &every);
    return error;
}

int SetUpFileActions(posix_spawn_file_actions_t *actions,
                     const char *directory)
{
    int error = posix_spawn_file_actions_addopen(actions, STDIN_FILENO,
                                                 "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO,
                                                 "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(actions, STDERR_FILENO,
                                                 "/dev/null", O_WRONLY, 0);
    if (error == 0 && directory != nullptr)
        error = posix_spawn_file_actions_addchdir_np(actions, directory);
    return error;
}

} // namespace

int SpawnDetached(const char *path, char *const argv[], const char *directory)
{
    KeepDescriptorsFromChild();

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
        error = SetUpFileActions(&actions, directory);
    if (error == 0) {
        // The child is never waited for: once this process exits it is
        // reparented, as any program a desktop starts.
        pid_t child;
        error = posix_spawn(&child, path, &actions, &attributes, argv, environ);
    }

    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}
