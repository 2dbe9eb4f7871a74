// The macOS half of a child launch: the child is started with
// posix_spawn, and the wait is on kqueue's EVFILT_PROC, which reports the
// exit status itself, so a caller that reaps the child first does not take
// the verdict.
#include "posix/child_process.h"

#include "posix/descriptor_policy.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <Availability.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/event.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int AddChangeOfFolder(posix_spawn_file_actions_t *actions, StartFolder folder)
{
    // macOS 26 names the calls as POSIX 2024 does and deprecates the
    // older names; a build for older systems keeps the names they have.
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

int SetUpSpawn(const ChildLaunch &launch, const ChildPipes &pipes, posix_spawnattr_t *attributes,
               posix_spawn_file_actions_t *actions)
{
    sigset_t empty, every;
    sigemptyset(&empty);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                  SpawnDescriptorFlags();
    int error = posix_spawnattr_setflags(attributes, flags);
    if (error == 0)
        error = posix_spawnattr_setsigmask(attributes, &empty);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(attributes, &every);
    for (int fd = STDIN_FILENO; error == 0 && fd <= STDERR_FILENO; ++fd) {
        int given = fd != STDERR_FILENO && launch.channel >= 0       ? launch.channel
                    : fd == launch.collected && pipes.collected >= 0 ? pipes.collected
                    : fd == STDERR_FILENO                            ? pipes.sign
                    : fd == STDIN_FILENO                             ? pipes.input
                                                                     : -1;
        error = given >= 0
                    ? posix_spawn_file_actions_adddup2(actions, given, fd)
                    : posix_spawn_file_actions_addopen(actions, fd, "/dev/null",
                                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    if (error == 0 && (launch.folder.held >= 0 || launch.folder.name != nullptr))
        error = AddChangeOfFolder(actions, launch.folder);
    return error;
}

// Whether `path` names the file open on `judged`, and nothing was done to
// that file's names since `before` was taken of it (every link, rename
// and unlink touching it sets its link count or status change time);
// false where that cannot be told.
bool NameHeldJudged(const char *path, int judged, const struct stat &before)
{
    struct stat named;
    struct stat held;
    return judged >= 0 && fstat(judged, &held) == 0 && stat(path, &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
           held.st_ino == before.st_ino && held.st_nlink == before.st_nlink &&
           held.st_ctimespec.tv_sec == before.st_ctimespec.tv_sec &&
           held.st_ctimespec.tv_nsec == before.st_ctimespec.tv_nsec;
}

// The file judged is started by its name here: the system has no path
// to an open file that exec follows.
int StartProcess(const ChildLaunch &launch, const ChildPipes &pipes, pid_t *child, bool *by_name,
                 bool *refused)
{
    *by_name = true;
    *refused = false; // posix_spawn tells no refused process from a failed exec
    struct stat before = {};
    bool known = launch.judged >= 0 && fstat(launch.judged, &before) == 0;
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0)
        return error;
    posix_spawn_file_actions_t actions;
    error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error = SetUpSpawn(launch, pipes, &attributes, &actions);
        if (error == 0)
            error =
                posix_spawn(child, launch.path, &actions, &attributes, launch.argv, launch.envp);
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawnattr_destroy(&attributes);
    *by_name = error == 0 || !known || !NameHeldJudged(launch.path, launch.judged, before);
    return error;
}

// The wait's queue: the child's end with its status, and the interrupts
// of a child owned to its end. A child that ended before it was queued is
// looked at by waitpid.
struct WaitQueue {
    int fd;
    bool exited; // the queue reported the end
    int status;  // and its wait status
};

WaitQueue OpenWaitQueue(pid_t child, const sigset_t *interrupts)
{
    WaitQueue queue = {KeepAboveStandardStreams(kqueue()), false, 0};
    if (queue.fd < 0)
        return queue;
    fcntl(queue.fd, F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, child, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT | NOTE_EXITSTATUS, 0,
           nullptr);
    kevent(queue.fd, &change, 1, nullptr, 0, nullptr);
    for (int signal = 1; interrupts != nullptr && signal < NSIG; ++signal) {
        if (sigismember(interrupts, signal) != 1)
            continue;
        EV_SET(&change, signal, EVFILT_SIGNAL, EV_ADD, 0, 0, nullptr);
        kevent(queue.fd, &change, 1, nullptr, 0, nullptr);
    }
    return queue;
}

void CloseWaitQueue(const WaitQueue &queue)
{
    if (queue.fd >= 0)
        close(queue.fd);
}

void AwaitQueue(WaitQueue &queue, Collecting *collecting, int timeout_ms)
{
    const int pipes[] = {collecting->from, collecting->sign_from};
    for (int fd : pipes) {
        if (fd < 0 || queue.fd < 0)
            continue;
        struct kevent change;
        EV_SET(&change, fd, EVFILT_READ, EV_ADD | EV_ONESHOT, 0, 0, nullptr);
        kevent(queue.fd, &change, 1, nullptr, 0, nullptr);
    }
    struct timespec bound = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const struct timespec *timeout = timeout_ms < 0 ? nullptr : &bound;
    struct kevent events[4];
    int got = queue.fd >= 0 ? kevent(queue.fd, nullptr, 0, events, 4, timeout) : 0;
    if (queue.fd < 0) {
        struct pollfd ready[2] = {{collecting->from, POLLIN, 0},
                                  {collecting->sign_from, POLLIN, 0}};
        got = 0;
        poll(ready, 2, timeout_ms);
    }
    for (int i = 0; i < got; ++i) {
        if (events[i].filter == EVFILT_PROC && (events[i].fflags & NOTE_EXIT) != 0) {
            queue.exited = true;
            queue.status = static_cast<int>(events[i].data);
        }
    }
    ReadPipes(collecting);
}

bool LookAtChild(pid_t child, ChildFate *fate, int *exit_code, const WaitQueue &queue)
{
    int status = 0;
    if (queue.exited) {
        // The queue tells of the exit before the child is a zombie
        // (bsd/kern/kern_exit.c): it is reaped once it is one. Only one
        // reaped by someone else meanwhile (ECHILD) is told by the
        // queue's status alone.
        pid_t reaped;
        while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR)
            ;
        if (reaped != child)
            status = queue.status;
    } else if (waitpid(child, &status, WNOHANG | WUNTRACED) != child) {
        return false;
    }
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            ;
        *fate = kChildStopped;
        return true;
    }
    if (WIFEXITED(status)) {
        *fate = kChildExited;
        *exit_code = WEXITSTATUS(status);
        return true;
    }
    *fate = kChildKilled;
    return true;
}

void EndChild(pid_t child)
{
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        ;
}

} // namespace

// A child awaited, and the queue that wakes the wait for it.
// cppcheck-suppress ctuOneDefinitionRuleViolation ; one platform's is built
struct ChildWatch {
    pid_t child;
    WaitQueue queue;
};

int StartWatchedChild(const ChildLaunch &launch, const ChildPipes &pipes,
                      const sigset_t *interrupts, ChildOutcome *outcome, ChildWatch **made)
{
    *made = nullptr;
    ChildWatch *watch = static_cast<ChildWatch *>(std::calloc(1, sizeof(ChildWatch)));
    if (watch == nullptr)
        return ENOMEM;
    int error =
        StartProcess(launch, pipes, &watch->child, &outcome->by_name, &outcome->start_refused);
    if (error != 0) {
        std::free(watch);
        return error;
    }
    watch->queue = OpenWaitQueue(watch->child, interrupts);
    *made = watch;
    return 0;
}

// A stop wakes no queue.
bool StepWakesOnAll(const ChildWatch *)
{
    return false;
}

bool AwaitStep(ChildWatch *watch, Collecting *collecting, int timeout_ms, ChildFate *fate,
               int *exit_code)
{
    AwaitQueue(watch->queue, collecting, timeout_ms);
    if (!LookAtChild(watch->child, fate, exit_code, watch->queue))
        return false;
    ReadPipes(collecting); // what it wrote before it ended
    return true;
}

void EndWatchedChild(ChildWatch *watch)
{
    EndChild(watch->child);
}

// The child lives on, its parent's to reap as any child.
void LeaveWatchedChild(ChildWatch *) {}

void CloseChildWatch(ChildWatch *watch)
{
    CloseWaitQueue(watch->queue);
    std::free(watch);
}

// A child not awaited is its parent's to reap, handed to the system or
// not: a go-between here would be a fork of a process that may have
// threads, which may call only async-signal-safe functions before it
// execs, and posix_spawn is not one.
int StartUnawaitedChild(const ChildLaunch &launch, ChildOutcome *outcome)
{
    pid_t child = 0;
    const ChildPipes none = {-1, -1, -1};
    int error = StartProcess(launch, none, &child, &outcome->by_name, &outcome->start_refused);
    outcome->left_child = error == 0 ? child : 0;
    return error;
}
