// The library's requests on POSIX systems: each one runs in the library's
// helper program (request_main.cpp), started for it and talked to over a
// socket whose end the host's loop waits on.
//
// The helper is started as every program the library starts is (on Linux
// through a go-between that shares the host's memory and makes system
// calls only, so that the host is never copied and hears nothing of it),
// and only its start blocks the caller. Its answer is one line, the
// shell's status in decimal.
#include <shopen.h>

#include "posix/child_launch.h"
#include "posix/descriptor_policy.h"
#include "posix/helper_place.h"
#include "posix/status.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

struct shopen_request {
    int channel; // the host's end of the socket; the helper holds the other
    int status;  // SHOPEN_PENDING until the answer is read
    char answer[24];
    std::size_t length;
};

namespace {

// Close-on-exec from the start where the system can, so that a program
// another thread starts meanwhile gets neither end.
#if defined(SOCK_CLOEXEC)
const int kSocketType = SOCK_STREAM | SOCK_CLOEXEC;
#else
const int kSocketType = SOCK_STREAM;
#endif

// The tool's own bound of an opener's verdict.
const int kDefaultBoundMs = 1000;

// The helper's bound argument: milliseconds, or -1 for none.
void WriteBound(int bound_ms, char *text, std::size_t size)
{
    int given = bound_ms == SHOPEN_NO_BOUND ? kUnbounded
                : bound_ms < 0              ? kDefaultBoundMs
                : bound_ms == 0             ? 1 // an exit at once is still heard
                                            : bound_ms;
    std::snprintf(text, size, "%d", given);
}

// The status a failure to start the helper stands for: a helper that is
// not there is the library's missing part.
int StatusOfStartFailure(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return SHOPEN_DLL_NOT_FOUND;
    return static_cast<int>(StatusFromSpawnError(error, false));
}

// The status of the helper's answer line.
int StatusOfAnswer(const char *line)
{
    char *end = nullptr;
    errno = 0;
    long status = std::strtol(line, &end, 10);
    if (errno != 0 || end == line || *end != '\n')
        return SHOPEN_UNKNOWN_FAILURE;
    if (status > SHOPEN_LAST_FAILURE)
        return status > INT_MAX ? INT_MAX : static_cast<int>(status);
    return status < 0 ? SHOPEN_UNKNOWN_FAILURE : static_cast<int>(status);
}

// Starts the helper on `channel` for the request; 0 or the errno of the
// failure to start it.
int StartHelper(const char *helper, const char *target, const char *parameters,
                const char *directory, int bound_ms, int channel)
{
    char bound[16];
    WriteBound(bound_ms, bound, sizeof bound);
    // Which of the optional operands the host gave: the shell tells null
    // parameters from empty ones.
    char given[3] = "-";
    if (parameters != nullptr || directory != nullptr) {
        std::size_t length = 0;
        if (parameters != nullptr)
            given[length++] = 'p';
        if (directory != nullptr)
            given[length++] = 'd';
        given[length] = '\0';
    }
    char empty[] = "";
    char *argv[] = {const_cast<char *>(helper),
                    bound,
                    given,
                    target != nullptr ? const_cast<char *>(target) : empty,
                    parameters != nullptr ? const_cast<char *>(parameters) : empty,
                    directory != nullptr ? const_cast<char *>(directory) : empty,
                    nullptr};
    ChildLaunch launch = DescribeLaunch(helper, argv, environ, kCallersFolder, kNotAwaited);
    launch.handed_to_system = true;
    launch.channel = channel;
    ChildOutcome outcome;
    int error = LaunchChild(launch, &outcome);
    // Where the system cannot be handed it (macOS), the helper hands
    // itself on at once, and its first process, the caller's child, is
    // reaped here as it exits.
    if (outcome.left_child > 0) {
        int status;
        while (waitpid(outcome.left_child, &status, 0) < 0 && errno == EINTR)
            ;
    }
    return error;
}

} // namespace

extern "C" int shopen_start(const char *target, const char *parameters, const char *directory,
                            int bound_ms, shopen_request **request)
{
    int saved = errno;
    *request = nullptr;
    int status = SHOPEN_PENDING;
    char *helper = FindRequestHelper();
    int ends[2] = {-1, -1};
    if (helper == nullptr) {
        status = errno == ENOMEM ? SHOPEN_OUT_OF_MEMORY : SHOPEN_DLL_NOT_FOUND;
    } else if (socketpair(AF_UNIX, kSocketType, 0, ends) != 0) {
        status = static_cast<int>(StatusFromShortage(errno));
    } else {
        for (int &end : ends)
            end = KeepAboveStandardStreams(end);
        shopen_request *made =
            static_cast<shopen_request *>(std::calloc(1, sizeof(shopen_request)));
        int error = ends[0] < 0 || ends[1] < 0 ? errno
                    : made == nullptr
                        ? ENOMEM
                        : StartHelper(helper, target, parameters, directory, bound_ms, ends[1]);
        if (error != 0) {
            status = StatusOfStartFailure(error);
            std::free(made);
            if (ends[0] >= 0)
                close(ends[0]);
        } else {
            fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
            made->channel = ends[0];
            made->status = SHOPEN_PENDING;
            *request = made;
        }
        if (ends[1] >= 0)
            close(ends[1]);
    }
    std::free(helper);
    errno = saved;
    return status;
}

extern "C" intptr_t shopen_request_waitable(const shopen_request *request)
{
    return request->channel;
}

extern "C" int shopen_request_status(shopen_request *request)
{
    if (request->status != SHOPEN_PENDING)
        return request->status;
    int saved = errno;
    char chunk[sizeof request->answer];
    ssize_t got;
    while ((got = read(request->channel, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && request->length + 1 < sizeof request->answer; ++i)
            request->answer[request->length++] = chunk[i];
    }
    request->answer[request->length] = '\0';
    bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    if (std::memchr(request->answer, '\n', request->length) != nullptr)
        request->status = StatusOfAnswer(request->answer);
    else if (ended)
        request->status = SHOPEN_UNKNOWN_FAILURE; // the helper ended without a word
    errno = saved;
    return request->status;
}

extern "C" void shopen_request_free(shopen_request *request)
{
    if (request == nullptr)
        return;
    int saved = errno;
    // A helper still at work reads the end of its input, and gives up.
    close(request->channel);
    std::free(request);
    errno = saved;
}
