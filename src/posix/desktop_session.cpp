// A desktop session is a display that answers: where nothing graphical can
// show the target, an opener would start an application that dies at once
// for want of a display, and report success.
#include "posix/desktop_session.h"

#include "posix/browser_route.h"
#include "posix/status.h"
#include "shell_status.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Where X servers listen for local clients, display N at X<N>.
const char kXSocketFolder[] = "/tmp/.X11-unix/X";
// libwayland-client's display where WAYLAND_DISPLAY is unset.
const char kDefaultWaylandDisplay[] = "wayland-0";

// How a socket answered a connection that does not wait.
enum SocketAnswer { kSocketAnswered, kSocketSilent, kSocketShortage };

// Connects to the unix socket at `path` (`length` bytes; in Linux's
// abstract namespace where `abstract`) and closes at once: a display
// server drops a client that says nothing. A full queue (EAGAIN) is a
// server that cannot take the application either. *error is set on a
// shortage.
SocketAnswer Connect(const char *path, std::size_t length, bool abstract, int *error)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    if (length + offset >= sizeof address.sun_path)
        return kSocketSilent;
    std::memcpy(address.sun_path + offset, path, length);
    socklen_t size = static_cast<socklen_t>(
        abstract ? offsetof(struct sockaddr_un, sun_path) + offset + length : sizeof address);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return IsShortage(errno) ? kSocketShortage : kSocketSilent;
    }
    bool answered = connect(fd, reinterpret_cast<struct sockaddr *>(&address), size) == 0;
    int failure = errno;
    close(fd);
    if (!answered && (failure == ENOMEM || failure == ENOBUFS)) {
        *error = ENOMEM;
        return kSocketShortage;
    }
    return answered ? kSocketAnswered : kSocketSilent;
}

// Whether DISPLAY names an X display that answers. As libxcb parses it:
// [protocol/][host]:number[.screen]; a local one (no host, or "unix") is
// reached through its socket, Linux's abstract one first.
SocketAnswer XDisplayAnswers(int *error)
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return kSocketSilent;
    // A socket's own path (XQuartz's launchd socket).
    if (display[0] == '/')
        return Connect(display, std::strlen(display), false, error);
    const char *colon = std::strrchr(display, ':');
    if (colon == nullptr || colon[1] < '0' || colon[1] > '9')
        return kSocketSilent;
    const char *number = colon + 1;
    std::size_t digits = std::strspn(number, "0123456789");
    if (number[digits] != '\0' && number[digits] != '.')
        return kSocketSilent;
    const char *slash = std::strchr(display, '/');
    bool unix_protocol = slash != nullptr && slash < colon && slash - display == 4 &&
                         std::strncmp(display, "unix", 4) == 0;
    const char *host = slash != nullptr && slash < colon ? slash + 1 : display;
    std::size_t host_length = static_cast<std::size_t>(colon - host);
    bool local = host_length == 0 || (host_length == 4 && std::strncmp(host, "unix", 4) == 0);
    // Another machine's display, as SSH's X forwarding names it: nothing
    // here can tell whether the far end will answer.
    if (!local && !unix_protocol)
        return kSocketAnswered;
    char path[sizeof kXSocketFolder + 24];
    if (digits > 20)
        return kSocketSilent;
    int length = std::snprintf(path, sizeof path, "%s%.*s", kXSocketFolder,
                               static_cast<int>(digits), number);
#if defined(__linux__)
    SocketAnswer abstract = Connect(path, static_cast<std::size_t>(length), true, error);
    if (abstract != kSocketSilent)
        return abstract;
#endif
    return Connect(path, static_cast<std::size_t>(length), false, error);
}

// Whether the Wayland display libwayland-client would connect to answers:
// WAYLAND_DISPLAY, or "wayland-0" where it is unset (an empty one names
// nothing); a relative name lies in XDG_RUNTIME_DIR, which must then be
// absolute.
SocketAnswer WaylandDisplayAnswers(int *error)
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr)
        name = kDefaultWaylandDisplay;
    if (name[0] == '\0')
        return kSocketSilent;
    if (name[0] == '/')
        return Connect(name, std::strlen(name), false, error);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return kSocketSilent;
    char path[sizeof(sockaddr_un::sun_path)];
    int length = std::snprintf(path, sizeof path, "%s/%s", runtime, name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return kSocketSilent;
    return Connect(path, static_cast<std::size_t>(length), false, error);
}

} // namespace

INT_PTR FindDisplay(bool *answers)
{
    *answers = false;
    int error = 0;
    SocketAnswer answer = XDisplayAnswers(&error);
    if (answer == kSocketSilent)
        answer = WaylandDisplayAnswers(&error);
    if (answer == kSocketShortage)
        return StatusFromShortage(error);
    *answers = answer == kSocketAnswered;
    return kAccepted;
}

RouteAnswer RefuseWithoutDesktop(const OpenRequest & /*request*/)
{
    bool answers = false;
    INT_PTR status = FindDisplay(&answers);
    if (status != kAccepted)
        return Answered(status);
    return answers ? kNotAnswered : Answered(kNoAssociation);
}

RouteAnswer AskBrowserWithoutDesktop(const OpenRequest &request)
{
    if (!BrowserApplies(request))
        return kNotAnswered;
    bool answers = false;
    INT_PTR status = FindDisplay(&answers);
    if (status != kAccepted)
        return Answered(status);
    return answers ? kNotAnswered : AskBrowser(request);
}
