// The wait for a child's verdict: a SIGCHLD handler that writes to a pipe,
// polled until the child ends or the bound passes, with the child's
// output read meanwhile when it is collected.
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
// The interrupt that arrived while a child owned to its end was awaited.
volatile sig_atomic_t interrupted_by = 0;

// The signals by which a user or the system gives up on this process.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
const int kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];

void NoteChildEvent(int /*signal*/)
{
    int saved = errno;
    char byte = 0;
    // A full pipe already holds a wake-up, so a failed write loses none.
    ssize_t written = write(child_event_pipe, &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

void NoteInterrupt(int signal)
{
    interrupted_by = signal;
    NoteChildEvent(signal);
}

// Kills a child this process owns and reaps it, so that it is gone when
// this returns.
void EndChild(pid_t child)
{
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        ;
}

bool OpenPipe(int fds[2])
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

// Where a collected child's output goes.
struct Collected {
    int from;           // the pipe's read end; -1 when nothing is collected
    ChildStream stream; // which of the child's streams is on it
    char *output;
    std::size_t capacity;
    std::size_t length;
    // The child's standard error, watched for `sign` when `watched`: the
    // bound stands only until the sign comes.
    bool watched;
    char sign;
    int sign_from; // the pipe's read end; -1 once it is at its end
    bool heard;
};

// Reads what the watched pipe holds now, noting the sign and dropping the
// rest; false at the pipe's end.
bool ReadSign(Collected *collected)
{
    char chunk[512];
    ssize_t got;
    while ((got = read(collected->sign_from, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            collected->heard = collected->heard || chunk[i] == collected->sign;
    }
    return got != 0;
}

// Reads what the pipe holds now; what is past the capacity is dropped,
// so that a child that writes much never blocks on a full pipe.
void ReadAvailable(Collected *collected)
{
    char chunk[512];
    ssize_t got;
    while ((got = read(collected->from, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && collected->length < collected->capacity; ++i)
            collected->output[collected->length++] = chunk[i];
    }
}

// Waits for the child to end, for at most `bound_ms` (none when negative);
// a child owned to its end is ended at the bound or an interrupt.
ChildFate AwaitChild(pid_t child, int wake_up, int bound_ms, bool to_its_end,
                     Collected *collected, int *exit_code)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (to_its_end && interrupted_by != 0) {
            EndChild(child);
            return kChildKilled;
        }
        int status = 0;
        pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (changed == child) {
            if (collected->from >= 0)
                ReadAvailable(collected); // what it wrote before it ended
            if (collected->sign_from >= 0)
                ReadSign(collected);
            if (WIFEXITED(status)) {
                *exit_code = WEXITSTATUS(status);
                return kChildExited;
            }
            if (WIFSTOPPED(status)) {
                // Stopped, it gives no verdict, and would stay stopped once
                // this process has gone: it is ours and has done nothing
                // yet, so it is ended.
                EndChild(child);
                return kChildStopped;
            }
            return kChildKilled;
        }
        if (changed < 0 && errno != EINTR)
            return kChildRunning; // not ours to wait for any more
        int timeout = -1;
        if (bound_ms >= 0 && !(collected->watched && collected->heard)) {
            long left = bound_ms - MillisecondsSince(start);
            if (left <= 0) {
                if (to_its_end)
                    EndChild(child);
                return kChildRunning;
            }
            timeout = static_cast<int>(left);
        }
        // A pipe at its end is left out with a negative descriptor.
        struct pollfd wait_for[3] = {{wake_up, POLLIN, 0},
                                     {collected->from, POLLIN, 0},
                                     {collected->sign_from, POLLIN, 0}};
        int ready = poll(wait_for, 3, timeout);
        if (ready > 0 && (wait_for[0].revents & POLLIN) != 0) {
            char drain[64];
            ssize_t drained;
            do
                drained = read(wake_up, drain, sizeof drain);
            while (drained > 0);
        }
        if (ready > 0 && collected->from >= 0 && wait_for[1].revents != 0) {
            ReadAvailable(collected);
            // At the end of its output only the child's end is awaited.
            if ((wait_for[1].revents & (POLLHUP | POLLERR)) != 0 &&
                (wait_for[1].revents & POLLIN) == 0) {
                close(collected->from);
                collected->from = -1;
            }
        }
        if (ready > 0 && collected->sign_from >= 0 && wait_for[2].revents != 0 &&
            !ReadSign(collected)) {
            close(collected->sign_from);
            collected->sign_from = -1;
        }
    }
}

// Starts the child and waits, with SIGCHLD noted whatever the caller made
// of it: ignored, the child would be reaped unseen; blocked, its end would
// wake nothing. Stops are noted too, so that a stopped child is not taken
// for one that is running the application.
int StartAndAwait(const char *path, char *const argv[], char *const envp[],
                  StartFolder folder, int bound_ms, bool to_its_end,
                  Collected *collected, ChildFate *fate, int *exit_code)
{
    int wake_up[2];
    if (!OpenPipe(wake_up))
        return errno;
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if ((collected->output != nullptr && !OpenPipe(output)) ||
        (collected->watched && !OpenPipe(errors))) {
        int error = errno;
        const int opened[] = {wake_up[0], wake_up[1], output[0], output[1]};
        for (int fd : opened) {
            if (fd >= 0)
                close(fd);
        }
        return error;
    }
    child_event_pipe = wake_up[1];

    struct sigaction noting = {};
    noting.sa_handler = NoteChildEvent;
    sigemptyset(&noting.sa_mask);
    struct sigaction previous;
    sigaction(SIGCHLD, &noting, &previous);
    sigset_t child_signal, previous_mask;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &child_signal, &previous_mask);

    // An interrupt is noted rather than obeyed while the child lives, so
    // that the child can be ended first; one the caller ignores stays
    // ignored.
    struct sigaction before_interrupt[kInterruptCount];
    interrupted_by = 0;
    if (to_its_end) {
        struct sigaction noting_interrupt = {};
        noting_interrupt.sa_handler = NoteInterrupt;
        sigemptyset(&noting_interrupt.sa_mask);
        for (int i = 0; i < kInterruptCount; ++i) {
            sigaction(kInterrupts[i], nullptr, &before_interrupt[i]);
            if (before_interrupt[i].sa_handler != SIG_IGN)
                sigaction(kInterrupts[i], &noting_interrupt, nullptr);
        }
    }

    // Given up on before it started, it is not started.
    bool given_up = to_its_end && interrupted_by != 0;
    pid_t child;
    int error = 0;
    if (given_up)
        *fate = kChildKilled;
    else if (collected->watched)
        error = SpawnDetachedOntoBoth(path, argv, envp, folder, output[1], errors[1], &child);
    else
        error = SpawnDetachedOnto(path, argv, envp, folder, output[1], collected->stream,
                                  &child);
    if (output[1] >= 0)
        close(output[1]);
    if (errors[1] >= 0)
        close(errors[1]);
    collected->from = output[0];
    collected->sign_from = errors[0];
    if (error == 0 && !given_up)
        *fate = AwaitChild(child, wake_up[0], bound_ms, to_its_end, collected, exit_code);

    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGCHLD, &previous, nullptr);
    if (to_its_end) {
        for (int i = 0; i < kInterruptCount; ++i)
            sigaction(kInterrupts[i], &before_interrupt[i], nullptr);
    }
    if (collected->from >= 0)
        close(collected->from);
    if (collected->sign_from >= 0)
        close(collected->sign_from);
    close(wake_up[0]);
    close(wake_up[1]);
    child_event_pipe = -1;
    // The child is gone; the interrupt now does what it would have.
    int signal = interrupted_by;
    interrupted_by = 0;
    if (to_its_end && signal != 0) {
        *fate = kChildKilled; // should a handler of the caller's return
        raise(signal);
    }
    return error;
}

} // namespace

int SpawnAndAwait(const char *path, char *const argv[], char *const envp[],
                  StartFolder folder, int bound_ms, ChildFate *fate,
                  int *exit_code)
{
    Collected nothing = {-1, kChildOutput, nullptr, 0, 0, false, 0, -1, false};
    return StartAndAwait(path, argv, envp, folder, bound_ms, false, &nothing, fate,
                         exit_code);
}

// `output` is written through the Collected record, which the check
// cannot follow.
int SpawnAndCollect(const char *path, char *const argv[], char *const envp[],
                    StartFolder folder, int bound_ms, ChildStream stream,
                    char *output, // NOLINT(readability-non-const-parameter)
                    std::size_t capacity, std::size_t *length, ChildFate *fate,
                    int *exit_code)
{
    Collected collected = {-1, stream, output, capacity, 0, false, 0, -1, false};
    int error = StartAndAwait(path, argv, envp, folder, bound_ms, false, &collected, fate,
                              exit_code);
    *length = collected.length;
    return error;
}

int SpawnAndCollectToItsEnd(const char *path, char *const argv[], char *const envp[],
                            StartFolder folder, int bound_ms,
                            char *output, // NOLINT(readability-non-const-parameter)
                            std::size_t capacity, std::size_t *length, ChildFate *fate,
                            int *exit_code)
{
    Collected collected = {-1, kChildOutput, output, capacity, 0, false, 0, -1, false};
    int error = StartAndAwait(path, argv, envp, folder, bound_ms, true, &collected, fate,
                              exit_code);
    *length = collected.length;
    return error;
}

int SpawnAndCollectOnceHeard(const char *path, char *const argv[], char *const envp[],
                             StartFolder folder, int bound_ms, char sign,
                             char *output, // NOLINT(readability-non-const-parameter)
                             std::size_t capacity, std::size_t *length, ChildFate *fate,
                             int *exit_code, bool *heard)
{
    Collected collected = {-1, kChildOutput, output, capacity, 0, true, sign, -1, false};
    int error = StartAndAwait(path, argv, envp, folder, bound_ms, true, &collected, fate,
                              exit_code);
    *length = collected.length;
    *heard = collected.heard;
    return error;
}
