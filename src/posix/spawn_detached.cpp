#include "spawn_detached.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

#if !defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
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
#endif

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
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    // macOS closes, in the spawn itself, every descriptor the file actions
    // do not name, and leaves the caller's own as they are.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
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

// Starts the child; *child is its process id when this returns 0.
int StartDetached(const char *path, char *const argv[], const char *directory,
                  pid_t *child)
{
#if !defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    KeepDescriptorsFromChild();
#endif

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
    if (error == 0)
        error = posix_spawn(child, path, &actions, &attributes, argv, environ);

    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// The SIGCHLD handler's end of a pipe that wakes the wait below.
volatile sig_atomic_t child_ended_pipe = -1;

void NoteChildEnded(int /*signal*/)
{
    int saved = errno;
    char byte = 0;
    // A full pipe already holds a wake-up, so a failed write loses none.
    ssize_t written = write(child_ended_pipe, &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

bool OpenWakeUpPipe(int fds[2])
{
    if (pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

long MillisecondsSince(const struct timespec &start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

ChildFate AwaitChild(pid_t child, int wake_up, int bound_ms, int *exit_code)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            if (WIFEXITED(status)) {
                *exit_code = WEXITSTATUS(status);
                return kChildExited;
            }
            return kChildKilled;
        }
        if (ended < 0 && errno != EINTR)
            return kChildRunning; // not ours to wait for any more
        long left = bound_ms - MillisecondsSince(start);
        if (left <= 0)
            return kChildRunning;
        struct pollfd wait_for = {wake_up, POLLIN, 0};
        if (poll(&wait_for, 1, static_cast<int>(left)) > 0) {
            char drain[64];
            ssize_t drained;
            do
                drained = read(wake_up, drain, sizeof drain);
            while (drained > 0);
        }
    }
}

} // namespace

int SpawnDetached(const char *path, char *const argv[], const char *directory)
{
    // The child is never waited for: once this process exits it is
    // reparented, as any program a desktop starts.
    pid_t child;
    return StartDetached(path, argv, directory, &child);
}

int SpawnAndAwait(const char *path, char *const argv[], const char *directory,
                  int bound_ms, ChildFate *fate, int *exit_code)
{
    int wake_up[2];
    if (!OpenWakeUpPipe(wake_up))
        return errno;
    child_ended_pipe = wake_up[1];

    // The caller may ignore or block SIGCHLD; either would hide the end.
    struct sigaction noting = {};
    noting.sa_handler = NoteChildEnded;
    noting.sa_flags = SA_NOCLDSTOP;
    sigemptyset(&noting.sa_mask);
    struct sigaction previous;
    sigaction(SIGCHLD, &noting, &previous);
    sigset_t child_signal, previous_mask;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &child_signal, &previous_mask);

    pid_t child;
    int error = StartDetached(path, argv, directory, &child);
    if (error == 0)
        *fate = AwaitChild(child, wake_up[0], bound_ms, exit_code);

    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGCHLD, &previous, nullptr);
    close(wake_up[0]);
    close(wake_up[1]);
    child_ended_pipe = -1;
    return error;
}
