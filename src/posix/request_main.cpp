// shopen-request: the C library's helper, which makes one request of the
// shell layer for a host program and answers its status over a socket.
//
// The library (request_helper.cpp) starts it, never a copy of the host,
// in the host's folder with the host's environment and its standard input
// and output on one end of a socket pair:
//
//     shopen-request BOUND_MS GIVEN TARGET PARAMETERS DIRECTORY
//
// where GIVEN says which of PARAMETERS and DIRECTORY the host gave ("p",
// "d", both or "-" for neither), since the shell tells none from empty
// parameters; one not given is an empty argument. It writes
// the shell's status in decimal and a line end, and exits. Everything a
// request waits for (openers, the Windows shell, a judgement again) is
// waited for here, in a process of the library's own, so that the host
// is never copied, never blocked longer than this program's start, and
// hears nothing of what is started.
//
// A host that closes its end first has given up on the request (or has
// ended): that is taken as SIGTERM is, so that what the shell layer owns
// to its end (the WSL route's Windows side) is ended first and nothing
// further is tried.
#include "posix/shell_api.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace {

// Reads the host's end until it closes, then ends the request. It holds
// no lock of the C library's while it reads, so a copy of this process
// made meanwhile (the shell layer's watch) finds none held. Every signal
// is blocked here, so that SIGTERM goes to the request's own thread,
// which may hold it back until it has ended what it owns.
void *EndRequestWhenHostCloses(void * /*unused*/)
{
    char byte;
    ssize_t got;
    do
        got = read(STDIN_FILENO, &byte, 1);
    while (got > 0 || (got < 0 && errno == EINTR));
    kill(getpid(), SIGTERM);
    return nullptr;
}

bool WatchHost()
{
    sigset_t every, before;
    sigfillset(&every);
    pthread_sigmask(SIG_SETMASK, &every, &before);
    pthread_t watcher;
    int error = pthread_create(&watcher, nullptr, EndRequestWhenHostCloses, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error != 0)
        return false;
    pthread_detach(watcher);
    return true;
}

// The bound argument: milliseconds, or -1 for none.
bool ReadBound(const char *text, int *bound_ms)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < -1 || value > INT_MAX)
        return false;
    *bound_ms = static_cast<int>(value);
    return true;
}

// Where the library could not hand this process to the system (macOS),
// it is the host's child: it goes on in a process of its own, which the
// system reaps, while the first, still single-threaded, exits at once
// for the library to reap. Elsewhere it is the system's already.
void HandItselfOn()
{
#if defined(__APPLE__)
    pid_t going_on = fork();
    if (going_on > 0)
        _exit(0);
#endif
}

// The operand at `text` if GIVEN names it by `letter`, else null.
const char *Given(const char *given, char letter, const char *text)
{
    return std::strchr(given, letter) != nullptr ? text : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int bound_ms = 0;
    if (argc != 6 || !ReadBound(argv[1], &bound_ms))
        return 2;
    HandItselfOn();
    // The host's end gone, the answer's send must fail, not kill.
    std::signal(SIGPIPE, SIG_IGN);
    INT_PTR status = 0; // out of resources, should no thread be had
    if (WatchHost()) {
        status = reinterpret_cast<INT_PTR>(ShellExecuteWithBound(
            "open", argv[3], Given(argv[2], 'p', argv[4]), Given(argv[2], 'd', argv[5]), bound_ms));
    }
    char line[32];
    int length = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(status));
    ssize_t sent;
    do
        sent = write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
    while (sent < 0 && errno == EINTR);
    return 0;
}
