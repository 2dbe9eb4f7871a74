// Starting a described child and waiting for its verdict, without a
// signal handler and without changing any process-wide signal state: the
// wait's policy (the bound, the started sign, interrupts, ending the
// child), written once over the platform's half (child_process.h).
#include "posix/child_launch.h"

#include "posix/child_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

// The signals by which a user or the system gives up on this process.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// How often the wait looks again where nothing would wake it (see
// StepWakesOnAll). Short at first, since most verdicts come at once.
const int kFirstLookMs = 1;
const int kLastLookMs = 64;

long MillisecondsSince(const struct timespec &start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Whether the launch's bound still stands.
bool Bounded(const ChildLaunch &launch, const Collecting &collecting)
{
    return launch.bound_ms != kUnbounded && !(launch.bound_lifted_by_sign && collecting.sign_heard);
}

// The wait for the child is given up or over: a child still waiting for
// the answer to its sign reads the end of its input.
void EndAnswer(Collecting *collecting)
{
    if (collecting->answer_to >= 0)
        close(collecting->answer_to);
    collecting->answer_to = -1;
}

// The signals that end the wait for a child owned to its end: those the
// caller does not ignore.
void InterruptsOfInterest(sigset_t *interrupts)
{
    sigemptyset(interrupts);
    for (int signal : kInterrupts) {
        struct sigaction now;
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(interrupts, signal);
    }
}

bool AnyPending(const sigset_t &interrupts)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signal : kInterrupts)
        if (sigismember(&interrupts, signal) == 1 && sigismember(&pending, signal) == 1)
            return true;
    return false;
}

// Waits for the started child's verdict, for at most the launch's bound;
// a child owned to its end is ended at the bound or an interrupt. The
// first look is at once.
ChildFate AwaitVerdict(const ChildLaunch &launch, ChildWatch *watch, const sigset_t *interrupts,
                       Collecting *collecting, int *exit_code)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int look_ms = kFirstLookMs;
    int timeout = 0;
    ChildFate fate = kChildRunning;
    for (;;) {
        if (AwaitStep(watch, collecting, timeout, &fate, exit_code))
            break;
        if (interrupts != nullptr && AnyPending(*interrupts)) {
            EndAnswer(collecting);
            EndWatchedChild(watch);
            fate = kChildKilled;
            break;
        }
        timeout = StepWakesOnAll(watch) ? -1 : look_ms;
        if (Bounded(launch, *collecting)) {
            long left = launch.bound_ms - MillisecondsSince(start);
            if (left <= 0) {
                EndAnswer(collecting);
                if (launch.owned_to_its_end)
                    EndWatchedChild(watch);
                else
                    LeaveWatchedChild(watch);
                fate = kChildRunning;
                break;
            }
            if (timeout < 0 || left < timeout)
                timeout = static_cast<int>(left);
        }
        if (look_ms < kLastLookMs)
            look_ms *= 2;
    }
    ReadPipes(collecting); // what it wrote before it ended
    return fate;
}

// Starts the child and waits for its verdict.
int StartAndAwait(const ChildLaunch &launch, const ChildPipes &pipes, const sigset_t *interrupts,
                  Collecting *collecting, ChildOutcome *outcome)
{
    ChildWatch *watch = nullptr;
    int error = StartWatchedChild(launch, pipes, interrupts, outcome, &watch);
    ClosePipes(pipes);
    if (error != 0)
        return error;
    outcome->fate = AwaitVerdict(launch, watch, interrupts, collecting, &outcome->exit_code);
    CloseChildWatch(watch);
    return 0;
}

} // namespace

ChildLaunch DescribeLaunch(const char *path, char *const argv[], char *const envp[],
                           StartFolder folder, int bound_ms)
{
    ChildLaunch launch = {};
    launch.path = path;
    launch.image = -1;
    launch.judged = -1;
    launch.channel = -1;
    launch.argv = argv;
    launch.envp = envp;
    launch.folder = folder;
    launch.collected = kNothingCollected;
    launch.bound_ms = bound_ms;
    return launch;
}

// An interrupt is held back in this thread rather than obeyed while a
// child owned to its end lives (pthread_sigmask: no handler is installed
// and no other thread's state changes), so that the child can be ended
// first; the wait notices it as pending (and wakes on it through a signal
// descriptor or the queue). The thread's mask is then restored, and the
// pending signal takes its course, whatever the caller made of it.
int LaunchChild(const ChildLaunch &launch, ChildOutcome *outcome)
{
    outcome->fate = kChildRunning;
    outcome->exit_code = 0;
    outcome->length = 0;
    outcome->by_name = launch.image < 0;
    outcome->sign_heard = false;
    outcome->start_refused = false;
    outcome->left_child = 0;
    if (launch.bound_ms == kNotAwaited)
        return StartUnawaitedChild(launch, outcome);

    int collected_pipe[2] = {-1, -1};
    int sign_pipe[2] = {-1, -1};
    int input_pipe[2] = {-1, -1};
    bool collects = launch.collected != kNothingCollected && launch.output != nullptr;
    bool answers = launch.bound_lifted_by_sign && launch.sign_answered;
    if ((collects && !OpenCollectingPipe(collected_pipe)) ||
        (launch.bound_lifted_by_sign && !OpenCollectingPipe(sign_pipe)) ||
        (answers && !OpenCollectingPipe(input_pipe))) {
        int error = errno;
        const int opened[] = {collected_pipe[0], collected_pipe[1], sign_pipe[0],
                              sign_pipe[1],      input_pipe[0],     input_pipe[1]};
        for (int fd : opened)
            if (fd >= 0)
                close(fd);
        return error;
    }
    // The child reads its input as any input, blocking.
    if (answers)
        fcntl(input_pipe[0], F_SETFL, fcntl(input_pipe[0], F_GETFL) & ~O_NONBLOCK);
    const ChildPipes pipes = {collected_pipe[1], sign_pipe[1], input_pipe[0]};

    sigset_t interrupts, before;
    if (launch.owned_to_its_end) {
        InterruptsOfInterest(&interrupts);
        pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    }
    int error = 0;
    Collecting collecting = {collected_pipe[0], launch.output, launch.capacity, 0,
                             sign_pipe[0],      launch.sign,   false,           input_pipe[1]};
    // Given up on before it started, it is not started.
    if (launch.owned_to_its_end && AnyPending(interrupts)) {
        outcome->fate = kChildKilled;
        ClosePipes(pipes);
    } else {
        error = StartAndAwait(launch, pipes, launch.owned_to_its_end ? &interrupts : nullptr,
                              &collecting, outcome);
    }
    if (collecting.from >= 0)
        close(collecting.from);
    if (collecting.sign_from >= 0)
        close(collecting.sign_from);
    EndAnswer(&collecting);
    if (input_pipe[0] >= 0)
        close(input_pipe[0]);
    outcome->length = collecting.length;
    outcome->sign_heard = collecting.sign_heard;
    if (launch.owned_to_its_end) {
        if (AnyPending(interrupts))
            outcome->fate = kChildKilled; // should a handler of the caller's return
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    return error;
}
