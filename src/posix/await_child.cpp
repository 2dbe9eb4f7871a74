// The bounded wait for a child's verdict: a SIGCHLD handler that writes to
// a pipe, polled until the bound.
#include "posix/await_child.h"

#include "posix/spawn_detached.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The SIGCHLD handler's end of a pipe that wakes the wait below.
volatile sig_atomic_t child_event_pipe = -1;

void NoteChildEvent(int /*signal*/)
{
    int saved = errno;
    char byte = 0;
    // A full pipe already holds a wake-up, so a failed write loses none.
    ssize_t written = write(child_event_pipe, &byte, 1);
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
        pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (changed == child) {
            if (WIFEXITED(status)) {
                *exit_code = WEXITSTATUS(status);
                return kChildExited;
            }
            if (WIFSTOPPED(status)) {
                // Stopped, it opens nothing, and would stay stopped once
                // this process has gone: it is ours and has done nothing
                // yet, so it is ended.
                kill(child, SIGKILL);
                while (waitpid(child, &status, 0) < 0 && errno == EINTR)
                    ;
                return kChildStopped;
            }
            return kChildKilled;
        }
        if (changed < 0 && errno != EINTR)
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

int SpawnAndAwait(const char *path, char *const argv[], char *const envp[],
                  const char *directory, int bound_ms, ChildFate *fate,
                  int *exit_code)
{
    int wake_up[2];
    if (!OpenWakeUpPipe(wake_up))
        return errno;
    child_event_pipe = wake_up[1];

    // The caller may ignore or block SIGCHLD; either would hide the end.
    // Stops are noted too, so that a stopped child is not taken for one
    // that is running the application.
    struct sigaction noting = {};
    noting.sa_handler = NoteChildEvent;
    sigemptyset(&noting.sa_mask);
    struct sigaction previous;
    sigaction(SIGCHLD, &noting, &previous);
    sigset_t child_signal, previous_mask;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &child_signal, &previous_mask);

    pid_t child;
    int error = SpawnDetached(path, argv, envp, directory, &child);
    if (error == 0)
        *fate = AwaitChild(child, wake_up[0], bound_ms, exit_code);

    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGCHLD, &previous, nullptr);
    close(wake_up[0]);
    close(wake_up[1]);
    child_event_pipe = -1;
    return error;
}
