// The Linux half of a child launch: the child is started here, as the C
// library's own spawn does it (a clone that shares memory and holds its
// starter until the child has exec'd or failed), so that the very file
// judged is started with execveat. A child that is awaited is started and
// watched by a process of this one's (the watch, below) that reports how
// it ended through a pipe, so that a caller that reaps every child with
// waitpid(-1), or ignores SIGCHLD, never takes the verdict. A child not
// awaited is its parent's to reap, or handed to the system through a
// go-between.
#include "posix/child_process.h"

#include "posix/descriptor_policy.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SHOPEN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHOPEN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(SHOPEN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define SHOPEN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SHOPEN_THREAD_SANITIZER 1
#endif
#endif

namespace {

const char kDescriptorFolder[] = "/proc/self/fd";

// Writes into `buffer` a path by which exec reaches the very file open on
// `fd`: Linux resolves this link to the open file itself, even after the
// name has been given to another file. It needs /proc.
bool DescriptorPath(int fd, char *buffer, std::size_t size)
{
    int length = std::snprintf(buffer, size, "%s/%d", kDescriptorFolder, fd);
    return length > 0 && std::size_t(length) < size;
}

// The child shares its starter's memory until its exec, so it makes
// system calls only, as the C library's own spawn does: nothing
// interposed on the C library (a sanitizer, a library the host preloads)
// runs in it, on the starter's memory and locks, and nothing of the
// starter's is left held when it execs or exits. Its body returns to the
// clone call, which exits through the kernel.
int ChildOpen(const char *path, int flags)
{
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags));
}

int ChildDupOnto(int source, int fd)
{
    return static_cast<int>(syscall(SYS_dup3, source, fd, 0));
}

void ChildClose(int fd)
{
    syscall(SYS_close, fd);
}

// The kernel's signal set: 64 signals on every architecture this runs on.
const std::size_t kKernelSignalSetBytes = 8;

void ChildUnblockEverySignal()
{
    const unsigned long none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSignalSetBytes);
}

void ChildExec(const char *path, char *const argv[], char *const envp[])
{
    syscall(SYS_execve, path, argv, envp);
}

// What tells the file judged apart, and whether a name was given to it
// or taken from it: its inode, its link count and its status change time,
// which every link, rename and unlink touching it sets.
const unsigned kJudgedFields = STATX_INO | STATX_NLINK | STATX_CTIME;

// Whether `path` names the file open on `judged`, and nothing was done to
// that file's names since `before` was taken of it, with errno kept for
// the failure it follows. False where that cannot be told (no file
// judged, a kernel without statx): the name may then have held another.
bool ChildNameHeldJudged(const char *path, int judged, const struct statx &before)
{
    int error = errno;
    struct statx named;
    struct statx held;
    bool same =
        judged >= 0 && syscall(SYS_statx, judged, "", AT_EMPTY_PATH, kJudgedFields, &held) == 0 &&
        syscall(SYS_statx, AT_FDCWD, path, 0, STATX_INO, &named) == 0 &&
        named.stx_ino == held.stx_ino && named.stx_dev_major == held.stx_dev_major &&
        named.stx_dev_minor == held.stx_dev_minor && held.stx_ino == before.stx_ino &&
        held.stx_nlink == before.stx_nlink && held.stx_ctime.tv_sec == before.stx_ctime.tv_sec &&
        held.stx_ctime.tv_nsec == before.stx_ctime.tv_nsec;
    errno = error;
    return same;
}

// Whether DescriptorPath's paths are there now (/proc is mounted), so that
// a failure to reach one is about the file open, not about the path.
bool DescriptorPathsThere()
{
    return syscall(SYS_faccessat, AT_FDCWD, kDescriptorFolder, F_OK) == 0;
}

// What the child is given and what it reports back; it shares its
// starter's memory until it has exec'd, and the starter is held meanwhile.
struct StartState {
    const ChildLaunch *launch;
    ChildPipes pipes;
    char image_path[32];
    bool has_image_path;
    bool named_after_file; // the kernel names a start through execveat after its file
    // A private folder holding a link of the program's own name to
    // image_path, made by the child where it is needed; removed by the
    // starter.
    char link_folder[32];
    char link[32 + NAME_MAX + 2];
    const char *program_name; // the last part of the program's path
    int error;                // the errno of the failure to start, or 0
    // The last exec tried went by the program's name, and the name then
    // held another file than the one judged.
    bool by_name;
};

// The child's standard streams: /dev/null, except the collected one on
// its pipe and standard error on the sign's. A descriptor the tool keeps
// is above 2, so none is replaced.
bool SetUpStreams(const ChildLaunch &launch, const ChildPipes &pipes)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        int given = fd != STDERR_FILENO && launch.channel >= 0       ? launch.channel
                    : fd == launch.collected && pipes.collected >= 0 ? pipes.collected
                    : fd == STDERR_FILENO                            ? pipes.sign
                    : fd == STDIN_FILENO                             ? pipes.input
                                                                     : -1;
        int source =
            given >= 0 ? given : ChildOpen("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (source < 0)
            return false;
        if (source != fd) {
            if (ChildDupOnto(source, fd) < 0)
                return false;
            if (source != given)
                ChildClose(source);
        }
    }
    return true;
}

// Whether this Linux names a process started with execveat(fd, "",
// AT_EMPTY_PATH) after its file: from 6.14 (fs/exec.c, commit
// 543841d18060, "exec: fix up /proc/pid/comm in the execveat(AT_EMPTY_PATH)
// case"); before, after the descriptor's number, as a start through
// /proc/self/fd does.
bool KernelNamesAfterFile()
{
    struct utsname system;
    if (uname(&system) != 0)
        return false;
    char *end = nullptr;
    long major = std::strtol(system.release, &end, 10);
    long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return major > 6 || (major == 6 && minor >= 14);
}

// Writes `folder`/`name` into `path`, if it fits; in the child, which
// formats nothing through the C library.
bool JoinPath(char *path, std::size_t size, const char *folder, const char *name)
{
    const char *const parts[] = {folder, "/", name};
    std::size_t length = 0;
    for (const char *part : parts) {
        for (; *part != '\0'; ++part) {
            if (length + 1 >= size)
                return false;
            path[length++] = *part;
        }
    }
    path[length] = '\0';
    return true;
}

const char kLinkFolderTemplate[] = "/tmp/shopen-XXXXXX";
const std::size_t kLinkFolderLetters = 6;
const int kLinkFolderTries = 64;

#if !defined(GRND_NONBLOCK)
#define GRND_NONBLOCK 1
#endif

// Makes the private folder `folder` names (kLinkFolderTemplate, its
// letters filled in), mode 0700, as mkdtemp would but with system calls
// only: a name taken already, by anyone, is never used, so nobody else
// can own the folder made.
bool MakeLinkFolder(char *folder)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t first = sizeof kLinkFolderTemplate - 1 - kLinkFolderLetters;
    for (int attempt = 0; attempt < kLinkFolderTries; ++attempt) {
        unsigned long long bits = 0;
#if defined(SYS_getrandom)
        if (syscall(SYS_getrandom, &bits, sizeof bits, GRND_NONBLOCK) != long(sizeof bits))
#endif
            // Without the kernel's random bytes the name is only less
            // likely to be free, never less private.
            bits = (static_cast<unsigned long long>(syscall(SYS_getpid)) << 20) ^
                   reinterpret_cast<std::uintptr_t>(&bits) ^
                   static_cast<unsigned long long>(attempt) * 0x9e3779b9U;
        for (std::size_t i = 0; i < kLinkFolderLetters; ++i) {
            folder[first + i] = kLetters[bits % (sizeof kLetters - 1)];
            bits /= sizeof kLetters - 1;
        }
        if (syscall(SYS_mkdirat, AT_FDCWD, folder, 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Makes, in the child, a private folder with a link of the program's own
// name to the descriptor's path: Linux names a process after the last
// part of the path it was started by, and follows the link to the very
// file open. The folder is new and the child's alone, so nobody else can
// put another link in its place.
bool MakeNamedLink(StartState *state)
{
    const char *name = state->program_name;
    static_assert(sizeof kLinkFolderTemplate <= sizeof state->link_folder, "the folder fits");
    for (std::size_t i = 0; i < sizeof kLinkFolderTemplate; ++i)
        state->link_folder[i] = kLinkFolderTemplate[i];
    if (name[0] == '\0' || !MakeLinkFolder(state->link_folder)) {
        state->link_folder[0] = '\0';
        return false;
    }
    return JoinPath(state->link, sizeof state->link, state->link_folder, name) &&
           syscall(SYS_symlinkat, state->image_path, AT_FDCWD, state->link) == 0;
}

// Starts `path` by its name; where that fails, notes whether the name may
// have held another file than the one judged meanwhile.
void ChildExecByName(StartState *state)
{
    const ChildLaunch &launch = *state->launch;
    struct statx before = {};
    bool known = launch.judged >= 0 &&
                 syscall(SYS_statx, launch.judged, "", AT_EMPTY_PATH, kJudgedFields, &before) == 0;
    ChildExec(launch.path, launch.argv, launch.envp);
    state->by_name = !known || !ChildNameHeldJudged(launch.path, launch.judged, before);
}

// Starts the file open on `image`, named after its file: with execveat
// where the kernel names it so; else through a link of its name to
// /proc/self/fd, where /proc and a private folder can be had; else
// through /proc, named by the descriptor's number. Without /proc it is
// started by its name. Where execveat finds no file (ENOENT) it is tried
// through /proc too: a missing loader, which /proc finds missing again,
// or a binfmt_misc handler (qemu-user) that is given the file's path,
// which a descriptor closed on exec leaves it none of.
void StartImage(StartState *state)
{
    const ChildLaunch &launch = *state->launch;
    errno = ENOSYS;
#if defined(SYS_execveat)
    if (state->named_after_file) {
        syscall(SYS_execveat, launch.image, "", launch.argv, launch.envp, AT_EMPTY_PATH);
        if (errno != ENOSYS && errno != ENOENT)
            return;
    }
#endif
    if (state->has_image_path) {
        if (errno == ENOSYS && MakeNamedLink(state)) {
            ChildExec(state->link, launch.argv, launch.envp);
            if (errno != ENOENT)
                return;
        }
        ChildExec(state->image_path, launch.argv, launch.envp);
        if (errno != ENOENT || DescriptorPathsThere())
            return;
    }
    ChildExecByName(state);
}

// Sets `signal` to its default through the kernel itself: a sanitizer's
// sigaction would change its own record of the caller's handlers, which
// this child shares. The kernel reads a record of any of its layouts that
// is all zero as SIG_DFL, no flags and an empty mask.
void SetDefaultDisposition(int signal)
{
    const unsigned long by_default[8] = {};
    syscall(SYS_rt_sigaction, signal, by_default, nullptr, kKernelSignalSetBytes);
}

// The child, on a stack of its own, before its exec: only system calls
// (the Child* calls above), since it shares its starter's memory. Every
// signal was blocked before the clone, so no handler of the caller's runs
// here; each is set to its default before the mask is emptied.
int StartChild(void *argument)
{
    StartState *state = static_cast<StartState *>(argument);
    const ChildLaunch &launch = *state->launch;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            SetDefaultDisposition(signal);

    bool ready = syscall(SYS_setsid) >= 0 && SetUpStreams(launch, state->pipes);
    if (ready && launch.folder.held >= 0)
        ready = syscall(SYS_fchdir, launch.folder.held) == 0;
    else if (ready && launch.folder.name != nullptr)
        ready = syscall(SYS_chdir, launch.folder.name) == 0;
    if (ready) {
        CloseOnExecAboveStandardStreams();
        ChildUnblockEverySignal();
        if (launch.image >= 0)
            StartImage(state);
        else
            ChildExecByName(state);
    }
    state->error = errno != 0 ? errno : ENOEXEC;
    return 127; // the clone's own exit, through the kernel
}

// The stack of a clone: enough for the code run on it and the C library
// calls it makes, with a build's sanitizers in them.
const std::size_t kCloneStack = std::size_t(256) * 1024;

#if defined(SHOPEN_THREAD_SANITIZER)
extern "C" int __clone(int (*body)(void *), void *stack, int flags, void *argument, ...);

// ThreadSanitizer takes every clone for a fork: it locks its own state
// before and resets it in the child, which for a clone that shares
// memory resets the caller's, while the caller's other threads run. Such
// a clone is started past it, through the C library's own name.
int CloneAsTheCLibrary(int (*body)(void *), void *stack, int flags, void *argument)
{
    if ((flags & CLONE_VM) != 0)
        return __clone(body, stack, flags, argument);
    return clone(body, stack, flags, argument);
}
#else
int CloneAsTheCLibrary(int (*body)(void *), void *stack, int flags, void *argument)
{
    return clone(body, stack, flags, argument);
}
#endif

// Runs `body` in a clone on a stack of its own, with every signal blocked
// in this thread meanwhile; returns its pid, or -1 with errno set.
void *MapCloneStack()
{
    void *stack = mmap(nullptr, kCloneStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return stack != MAP_FAILED ? stack : nullptr;
}

// The stack grows down on every architecture Linux runs this on.
void *CloneStackTop(void *stack)
{
    return static_cast<char *>(stack) + kCloneStack;
}

void UnmapCloneStack(void *stack)
{
#if defined(SHOPEN_ADDRESS_SANITIZER)
    // A clone that shares memory leaves its frames marked on the stack
    // it never returned from; the next one given the same place would be
    // reported for them.
    __asan_unpoison_memory_region(stack, kCloneStack);
#endif
    munmap(stack, kCloneStack);
}

pid_t CloneWithEverySignalBlocked(int (*body)(void *), void *argument, int flags)
{
    void *stack = MapCloneStack();
    if (stack == nullptr)
        return -1;
    sigset_t every, before;
    sigfillset(&every);
    pthread_sigmask(SIG_SETMASK, &every, &before);
    pid_t started = CloneAsTheCLibrary(body, CloneStackTop(stack), flags, argument);
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    UnmapCloneStack(stack);
    errno = error;
    return started;
}

void Reap(pid_t child)
{
    siginfo_t info;
    while (waitid(P_PID, child, &info, WEXITED | __WALL) < 0 && errno == EINTR)
        ;
}

// The child's start, as StartChild is given it.
StartState DescribeStart(const ChildLaunch &launch, const ChildPipes &pipes)
{
    StartState state = {};
    state.launch = &launch;
    state.pipes = pipes;
    state.by_name = launch.image < 0;
    if (launch.image >= 0) {
        state.has_image_path =
            DescriptorPath(launch.image, state.image_path, sizeof state.image_path);
        state.named_after_file = KernelNamesAfterFile();
        const char *last = std::strrchr(launch.path, '/');
        state.program_name = last != nullptr ? last + 1 : launch.path;
    }
    return state;
}

// Removes the link the child may have made for its name.
void RemoveNamedLink(const StartState &state)
{
    if (state.link_folder[0] != '\0') {
        if (state.link[0] != '\0')
            unlink(state.link);
        rmdir(state.link_folder);
    }
}

const int kStartFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;

// Starts the child itself, the way the C library's spawn does: a clone
// that shares memory and holds the starter until the child has exec'd
// or failed. Its parent hears of its end by SIGCHLD, as of any child.
// *refused is set when the system made no process at all.
int StartProcess(const ChildLaunch &launch, const ChildPipes &pipes, pid_t *child, bool *by_name,
                 bool *refused)
{
    StartState state = DescribeStart(launch, pipes);
    pid_t started = CloneWithEverySignalBlocked(StartChild, &state, kStartFlags);
    int error = started < 0 ? errno : state.error;
    *refused = started < 0;
    RemoveNamedLink(state);
    *by_name = state.by_name;
    if (started > 0 && error != 0)
        Reap(started); // it exited without starting anything
    *child = started;
    return error;
}

// A go-between of the caller's and the child it starts on `stack`.
struct HandOver {
    StartState *start;
    void *stack;
    int error; // of the child's clone, or 0
};

// The go-between, in the caller's memory with every signal blocked: it
// starts the child as StartProcess does and exits at once, which hands
// the child to the system (init, or the caller's subreaper) to reap. Its
// own exit signal is none, so the caller hears nothing of it either.
int HandOverChild(void *argument)
{
    HandOver *between = static_cast<HandOver *>(argument);
    pid_t child =
        CloneAsTheCLibrary(StartChild, CloneStackTop(between->stack), kStartFlags, between->start);
    if (child < 0)
        between->error = errno;
    else if (between->start->error != 0) // it exited without starting anything
        syscall(SYS_waitid, P_PID, child, nullptr, WEXITED, nullptr);
    return 0;
}

// What the watch of a child tells its starter, twice: once the child has
// started or failed to, and once it has ended. It is written in one piece
// (far below PIPE_BUF), so it is read in one.
struct Report {
    int error;   // the start's errno, or 0
    pid_t child; // the child, once started
    bool by_name;
    bool refused; // the system made no process for the child
    bool ended;
    ChildFate fate;
    int exit_code;
    bool watch_gone; // set by the starter: the watch ended without a word
};

// A child's watch is a process of this one's that starts the child as
// its own and reports on it through a pipe. Its own exit signal is none
// and it never execs, so that it is a "clone" child: waitpid(-1) without
// __WALL never takes it, SIGCHLD is never sent for it, and an ignored
// SIGCHLD never reaps it unseen. The child itself could not be kept so:
// exec makes every process's exit signal SIGCHLD again (fs/exec.c,
// de_thread), and a caller that reaps every child, or ignores SIGCHLD,
// would then take its verdict. A process descriptor would not keep the
// verdict either (before Linux 6.15 it cannot be read once the child is
// reaped), and Linux before 5.3 has none; the watch works on every Linux.
//
// The watch reaps the child only once the starter releases it (by
// kReleaseSignal, after it has read the end), so that the child's pid
// stays the child's for as long as the starter may still end it by that
// pid; and the watch itself stays until then, so that its own pid is its
// own for as long as the starter may signal it. It does not outlive its
// starter.
struct Watch {
    const ChildLaunch *launch;
    ChildPipes pipes;
    int report;    // the report pipe's write end
    pid_t starter; // the process of the starter
};

const int kReleaseSignal = SIGUSR1;

void SendReport(int fd, const Report &report)
{
    ssize_t written;
    do
        written = write(fd, &report, sizeof report);
    while (written < 0 && errno == EINTR);
}

// The watch, in its own copy of this process's memory, with every signal
// blocked: it starts the child, reports, waits for the child's end
// (stops included: a stopped child gives no verdict, and would stay
// stopped once the tool has gone; it is ours and has done nothing yet,
// so it is ended), reports how it ended while the child's pid is still
// held, and reaps it.
int WatchChild(void *argument)
{
    const Watch *watch = static_cast<const Watch *>(argument);
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &by_default, nullptr); // an ignored one would reap the child
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watch->starter)
        _exit(0);

    Report report = {};
    report.error =
        StartProcess(*watch->launch, watch->pipes, &report.child, &report.by_name, &report.refused);
    // The watch holds none of the caller's descriptors, so that no pipe
    // of the caller's stays open for its sake.
    CloseEveryDescriptorBut(watch->report);
    SendReport(watch->report, report);
    if (report.error != 0)
        _exit(0);

    report.fate = kChildKilled;
    siginfo_t info;
    for (;;) {
        int got = waitid(P_PID, report.child, &info, WEXITED | WSTOPPED | WNOWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) {
            report.fate = kChildStopped;
            waitid(P_PID, report.child, &info, WSTOPPED); // that stop, taken
            kill(report.child, SIGKILL);
            continue;
        }
        if (report.fate != kChildStopped) {
            report.fate = info.si_code == CLD_EXITED ? kChildExited : kChildKilled;
            report.exit_code = info.si_status;
        }
        break;
    }
    report.ended = true;
    SendReport(watch->report, report);
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, kReleaseSignal);
    while (sigwaitinfo(&release, nullptr) < 0 && errno == EINTR)
        ;
    Reap(report.child);
    _exit(0);
}

// The watched child's end, as its watch reports it; or, with `wait`, the
// end awaited however long it takes.
bool ReadEnd(int from, bool wait, Report *report)
{
    if (wait) {
        struct pollfd ready = {from, POLLIN, 0};
        while (poll(&ready, 1, -1) < 0 && errno == EINTR)
            ;
    }
    Report got;
    ssize_t length;
    do
        length = read(from, &got, sizeof got);
    while (length < 0 && errno == EINTR);
    if (length == 0) {
        // The watch is gone without a word: the child with it.
        report->ended = true;
        report->fate = kChildKilled;
        report->watch_gone = true;
        return true;
    }
    if (length != sizeof got)
        return false;
    *report = got;
    return true;
}

} // namespace

// A child awaited, as its watch reports on it.
// cppcheck-suppress ctuOneDefinitionRuleViolation ; one platform's is built
struct ChildWatch {
    pid_t watcher;  // the watch
    int report;     // the read end of the watch's report pipe
    int interrupts; // a signal descriptor of the interrupts, or -1
    bool looks;     // there are interrupts, but no descriptor wakes on them
    Report last;    // what the watch reported last
    // What ends the watch once the wait is over: the release, for one
    // that started the child; SIGKILL, for one that said nothing to be
    // read; nothing (0), for one that ends of itself (its start failed),
    // has been killed or has gone.
    int ending;
};

int StartWatchedChild(const ChildLaunch &launch, const ChildPipes &pipes,
                      const sigset_t *interrupts, ChildOutcome *outcome, ChildWatch **made)
{
    *made = nullptr;
    ChildWatch *watch = static_cast<ChildWatch *>(std::calloc(1, sizeof(ChildWatch)));
    if (watch == nullptr)
        return ENOMEM;
    int report_pipe[2];
    if (!OpenCollectingPipe(report_pipe)) {
        int error = errno;
        std::free(watch);
        return error;
    }
    fcntl(report_pipe[0], F_SETFL, fcntl(report_pipe[0], F_GETFL) & ~O_NONBLOCK);
    Watch described = {&launch, pipes, report_pipe[1], getpid()};
    pid_t watcher = CloneWithEverySignalBlocked(WatchChild, &described, 0);
    // qemu-user makes no process with another exit signal than SIGCHLD.
    // The watch's report does not depend on who reaps it, and it ends
    // only once released or killed, so that a caller's waitpid(-1) cannot
    // free its pid while it may be signalled.
    if (watcher < 0 && errno == EINVAL)
        watcher = CloneWithEverySignalBlocked(WatchChild, &described, SIGCHLD);
    int error = watcher < 0 ? errno : 0;
    close(report_pipe[1]);
    watch->watcher = watcher;
    watch->report = report_pipe[0];
    watch->interrupts = -1;
    if (error == 0) {
        if (!ReadEnd(watch->report, true, &watch->last)) {
            watch->last.error = EIO;
            watch->ending = SIGKILL;
        } else if (watch->last.error == 0) {
            watch->ending = kReleaseSignal;
        }
        error = watch->last.error;
    }
    outcome->by_name = watch->last.by_name;
    outcome->start_refused = watch->last.refused;
    if (error != 0) {
        CloseChildWatch(watch);
        return error;
    }
    // An interrupt wakes the wait through a signal descriptor; without
    // one it is seen as pending at the next look.
    if (interrupts != nullptr)
        watch->interrupts =
            KeepAboveStandardStreams(signalfd(-1, interrupts, SFD_CLOEXEC | SFD_NONBLOCK));
    watch->looks = interrupts != nullptr && watch->interrupts < 0;
    *made = watch;
    return 0;
}

bool StepWakesOnAll(const ChildWatch *watch)
{
    return !watch->looks;
}

bool AwaitStep(ChildWatch *watch, Collecting *collecting, int timeout_ms, ChildFate *fate,
               int *exit_code)
{
    // A pipe at its end is left out, by its negative descriptor.
    struct pollfd ready[4] = {{watch->report, POLLIN, 0},
                              {watch->interrupts, POLLIN, 0},
                              {collecting->from, POLLIN, 0},
                              {collecting->sign_from, POLLIN, 0}};
    if (!watch->last.ended && poll(ready, 4, timeout_ms) > 0) {
        if (ready[2].revents != 0 || ready[3].revents != 0)
            ReadPipes(collecting);
        if (ready[0].revents != 0)
            ReadEnd(watch->report, false, &watch->last);
    }
    if (!watch->last.ended)
        return false;
    *fate = watch->last.fate;
    *exit_code = watch->last.exit_code;
    return true;
}

// The watch holds the child's pid until it is released, so the child is
// killed by a pid that is still its own.
void EndWatchedChild(ChildWatch *watch)
{
    if (watch->last.ended)
        return;
    kill(watch->last.child, SIGKILL);
    ReadEnd(watch->report, true, &watch->last);
}

// The watch is killed; the child lives on, never waited for.
void LeaveWatchedChild(ChildWatch *watch)
{
    kill(watch->watcher, SIGKILL);
    watch->ending = 0;
}

void CloseChildWatch(ChildWatch *watch)
{
    if (watch->interrupts >= 0)
        close(watch->interrupts);
    close(watch->report);
    if (watch->watcher > 0) {
        if (watch->ending != 0 && !watch->last.watch_gone)
            kill(watch->watcher, watch->ending);
        Reap(watch->watcher);
    }
    std::free(watch);
}

// A child not awaited is its parent's to reap, unless it is handed to the
// system through a go-between: a program that embeds this layer and never
// reaps would keep every such child as a zombie, and one that reaps every
// child would take statuses of children it did not start.
int StartUnawaitedChild(const ChildLaunch &launch, ChildOutcome *outcome)
{
    const ChildPipes none = {-1, -1, -1};
    if (!launch.handed_to_system) {
        pid_t child;
        return StartProcess(launch, none, &child, &outcome->by_name, &outcome->start_refused);
    }
    StartState start = DescribeStart(launch, none);
    HandOver between = {&start, MapCloneStack(), 0};
    if (between.stack == nullptr)
        return errno;
    pid_t go_between = CloneWithEverySignalBlocked(HandOverChild, &between, CLONE_VM | CLONE_VFORK);
    // qemu-user makes no process with another exit signal than SIGCHLD.
    if (go_between < 0 && errno == EINVAL)
        go_between =
            CloneWithEverySignalBlocked(HandOverChild, &between, CLONE_VM | CLONE_VFORK | SIGCHLD);
    int error = go_between < 0 ? errno : between.error != 0 ? between.error : start.error;
    outcome->start_refused = go_between < 0 || between.error != 0;
    if (go_between > 0)
        Reap(go_between);
    UnmapCloneStack(between.stack);
    RemoveNamedLink(start);
    outcome->by_name = start.by_name;
    return error;
}
