// A desktop session is a display that answers: where nothing graphical can
// show the target, an opener would start an application that dies at once
// for want of a display, and report success.
#include "posix/desktop_session.h"

#include "posix/display_name.h"
#include "posix/x_authority.h"
#include "posix/status.h"
#include "shell_status.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Where X servers listen for local clients, display N at X<N>.
const char kXSocketFolder[] = "/tmp/.X11-unix/X";
const int kXTcpPort = 6000;
// libwayland-client's display where WAYLAND_DISPLAY is unset, and the
// entry that names it for what is started.
const char kDefaultWaylandDisplay[] = "wayland-0";
const char kDefaultWaylandEntry[] = "WAYLAND_DISPLAY=wayland-0";
// How long an X display has to take the connection and answer its setup.
// One on this machine answers at once; a forwarded one over a slow link
// may not, and then counts as an answer.
const int kXAnswerBoundMilliseconds = 1000;

// How a display answered.
enum SocketAnswer { kSocketAnswered, kSocketSilent, kSocketShortage };

// A shortage's errno, for the status.
SocketAnswer Shortage(int error, int *shortage)
{
    *shortage = error;
    return kSocketShortage;
}

long long MonotonicMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `events` on `fd` until `deadline`; false when they did not
// come in time.
bool AwaitBefore(int fd, short events, long long deadline)
{
    for (;;) {
        long long left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return false;
        struct pollfd wanted = {fd, events, 0};
        int ready = poll(&wanted, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// A socket that does not wait; -1 with *answer set when none could be had.
int OpenSocket(int family, SocketAnswer *answer, int *shortage)
{
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        *answer = IsShortage(errno) ? Shortage(errno, shortage) : kSocketSilent;
    return fd;
}

// A connection to the unix socket at `path` (`length` bytes; in Linux's
// abstract namespace where `abstract`), or -1 with *answer set and
// *failure the connect's errno. A full queue (EAGAIN) is a server that
// cannot take the application either.
int ConnectUnix(const char *path, std::size_t length, bool abstract, SocketAnswer *answer,
                int *failure, int *shortage)
{
    *answer = kSocketSilent;
    *failure = ENOENT;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    if (length + offset >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + offset, path, length);
    socklen_t size = static_cast<socklen_t>(
        abstract ? offsetof(struct sockaddr_un, sun_path) + offset + length : sizeof address);
    int fd = OpenSocket(AF_UNIX, answer, shortage);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&address), size) == 0)
        return fd;
    *failure = errno;
    close(fd);
    if (*failure == ENOMEM || *failure == ENOBUFS)
        *answer = Shortage(ENOMEM, shortage);
    return -1;
}

// A TCP connection to `address`, made before `deadline`, or -1 with
// *answer set.
int ConnectTcp(const struct sockaddr *address, socklen_t size, long long deadline,
               SocketAnswer *answer, int *shortage)
{
    *answer = kSocketSilent;
    int fd = OpenSocket(address->sa_family, answer, shortage);
    if (fd < 0)
        return -1;
    int error = 0;
    if (connect(fd, address, size) != 0) {
        error = errno;
        socklen_t length = sizeof error;
        if (error == EINPROGRESS)
            error = AwaitBefore(fd, POLLOUT, deadline) &&
                            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        ? error
                        : ETIMEDOUT;
    }
    if (error == 0)
        return fd;
    close(fd);
    *answer = error == ENOMEM || error == ENOBUFS ? Shortage(ENOMEM, shortage) : kSocketSilent;
    return -1;
}

// Whether the X server on `fd` accepts the setup a client sends with the
// authorization for display `number` at this `family` and `address`
// (libxcb's: Local, this machine's name, for a unix socket or the
// loopback address; Internet for another 127 address). Its answer's
// first byte tells: 0 Failed, 2 Authenticate, 1 Success.
SocketAnswer SetupAnswer(int fd, unsigned family, const void *address, std::size_t address_length,
                         int number, long long deadline, int *shortage)
{
    char host[256];
    // Without its own name, libxcb sends no authorization.
    bool named = true;
    if (family == kFamilyLocal) {
        named = gethostname(host, sizeof host) == 0;
        host[sizeof host - 1] = '\0';
        address = host;
        address_length = std::strlen(host);
    }
    XAuthorization authorization = {kNoAuthorization, nullptr, 0, nullptr};
    if (named && !FindXAuthorization(family, static_cast<const char *>(address), address_length,
                                     number, &authorization)) {
        return Shortage(ENOMEM, shortage);
    }
    // One that needs more than its bytes sent (XDM-AUTHORIZATION-1) is
    // not tried: the display is taken to answer.
    if (authorization.kind == kOtherAuthorization) {
        std::free(authorization.file);
        return kSocketAnswered;
    }
    static const char kCookieName[] = "MIT-MAGIC-COOKIE-1";
    std::size_t name_length = authorization.kind == kMagicCookie ? sizeof kCookieName - 1 : 0;
    std::size_t data_length = authorization.kind == kMagicCookie ? authorization.length : 0;
    std::size_t size =
        12 + ((name_length + 3) & ~std::size_t{3}) + ((data_length + 3) & ~std::size_t{3});
    unsigned char *setup = static_cast<unsigned char *>(std::calloc(size, 1));
    if (setup == nullptr) {
        std::free(authorization.file);
        return Shortage(ENOMEM, shortage);
    }
    // Big-endian ('B'), protocol 11.0.
    setup[0] = 'B';
    setup[3] = 11;
    setup[6] = static_cast<unsigned char>(name_length >> 8);
    setup[7] = static_cast<unsigned char>(name_length);
    setup[8] = static_cast<unsigned char>(data_length >> 8);
    setup[9] = static_cast<unsigned char>(data_length);
    std::memcpy(setup + 12, kCookieName, name_length);
    if (data_length > 0)
        std::memcpy(setup + 12 + ((name_length + 3) & ~std::size_t{3}), authorization.data,
                    data_length);
    std::free(authorization.file);

    SocketAnswer answer = kSocketAnswered;
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t wrote = send(fd, setup + sent, size - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && errno == EAGAIN) {
            // A server that does not read within the bound is a slow one.
            if (!AwaitBefore(fd, POLLOUT, deadline))
                break;
        } else {
            // Hung up on before the setup was read.
            answer = kSocketSilent;
            break;
        }
    }
    std::free(setup);
    if (answer != kSocketAnswered || sent < size)
        return answer;
    if (!AwaitBefore(fd, POLLIN, deadline))
        return kSocketAnswered;
    unsigned char status = 0;
    ssize_t got;
    do
        got = recv(fd, &status, 1, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN)
        return kSocketAnswered;
    // Closed before any answer, or refused.
    return got == 1 && status != 0 && status != 2 ? kSocketAnswered : kSocketSilent;
}

// The answer of the X server on `fd` (-1: none connected, `answer` says
// why), which is then closed.
SocketAnswer Answer(int fd, SocketAnswer answer, unsigned family, const void *address,
                    std::size_t address_length, int number, long long deadline, int *shortage)
{
    if (fd < 0)
        return answer;
    answer = SetupAnswer(fd, family, address, address_length, number, deadline, shortage);
    close(fd);
    return answer;
}

// The display's local socket, `path` (`length` bytes), as libxcb opens a
// socket's path: no abstract socket, no TCP after it.
SocketAnswer SocketPathAnswers(const char *path, std::size_t length, long long deadline,
                               int *shortage)
{
    SocketAnswer answer;
    int failure = 0;
    int fd = ConnectUnix(path, length, false, &answer, &failure, shortage);
    return Answer(fd, answer, kFamilyLocal, nullptr, 0, 0, deadline, shortage);
}

// libxcb 1.16's socket path: the name itself where it is there, else the
// name less a ".screen" (a number from 1) where that is. Sets *length;
// false where neither is there.
bool SocketPath(const char *path, std::size_t *length)
{
    struct stat info;
    *length = std::strlen(path);
    if (stat(path, &info) == 0)
        return true;
    if (errno != ENOENT && errno != ENOTDIR)
        return false;
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr || dot[1] < '1' || dot[1] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long screen = std::strtoul(dot + 1, &end, 10);
    if (screen > 0x7fffffff || *end != '\0' || errno != 0)
        return false;
    *length = static_cast<std::size_t>(dot - path);
    char *stripped = strndup(path, *length);
    bool there = stripped != nullptr && stat(stripped, &info) == 0;
    std::free(stripped);
    return there;
}

// Port 6000+N at `address`, its family and address for the authority as
// libxcb reads them from the connection.
SocketAnswer TcpAnswers(struct sockaddr_storage *address, socklen_t size, int number,
                        long long deadline, bool *connected, int *shortage)
{
    unsigned short port = htons(static_cast<unsigned short>(kXTcpPort + number));
    unsigned family = kFamilyLocal;
    const void *bytes = nullptr;
    std::size_t length = 4;
    if (address->ss_family == AF_INET) {
        auto *inet = reinterpret_cast<struct sockaddr_in *>(address);
        inet->sin_port = port;
        bytes = &inet->sin_addr;
        if (inet->sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            family = kFamilyInternet;
    } else {
        auto *inet6 = reinterpret_cast<struct sockaddr_in6 *>(address);
        inet6->sin6_port = port;
        const unsigned char *raw = inet6->sin6_addr.s6_addr;
        bytes = raw + 12;
        if (IN6_IS_ADDR_V4MAPPED(&inet6->sin6_addr) &&
            !(raw[12] == 127 && raw[13] == 0 && raw[14] == 0 && raw[15] == 1))
            family = kFamilyInternet;
    }
    SocketAnswer answer;
    int fd =
        ConnectTcp(reinterpret_cast<struct sockaddr *>(address), size, deadline, &answer, shortage);
    *connected = fd >= 0;
    return Answer(fd, answer, family, bytes, length, number, deadline, shortage);
}

// This machine's addresses by the host's name, in getaddrinfo's order for
// "localhost" (::1 first), without asking any resolver: localhost, an
// address in 127.0.0.0/8, ::1 or ::ffff:127.x.y.z, bracketed or not.
// Returns how many; 0 for any other host.
int LoopbackAddresses(const char *host, std::size_t length, struct sockaddr_storage out[2],
                      socklen_t sizes[2])
{
    char name[INET6_ADDRSTRLEN + 2];
    if (length == 0 || length >= sizeof name)
        return 0;
    std::memcpy(name, host, length);
    name[length] = '\0';
    auto *inet = reinterpret_cast<struct sockaddr_in *>(&out[0]);
    auto *inet6 = reinterpret_cast<struct sockaddr_in6 *>(&out[0]);
    std::memset(out, 0, 2 * sizeof out[0]);
    sizes[0] = sizeof(struct sockaddr_in6);
    sizes[1] = sizeof(struct sockaddr_in);
    if (strcasecmp(name, "localhost") == 0) {
        inet6->sin6_family = AF_INET6;
        inet6->sin6_addr = in6addr_loopback;
        auto *second = reinterpret_cast<struct sockaddr_in *>(&out[1]);
        second->sin_family = AF_INET;
        second->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return 2;
    }
    const char *bare = name;
    if (name[0] == '[' && name[length - 1] == ']') {
        name[length - 1] = '\0';
        bare = name + 1;
    }
    if (bare == name && inet_pton(AF_INET, bare, &inet->sin_addr) == 1) {
        inet->sin_family = AF_INET;
        sizes[0] = sizeof(struct sockaddr_in);
        return (ntohl(inet->sin_addr.s_addr) >> 24) == 127 ? 1 : 0;
    }
    if (inet_pton(AF_INET6, bare, &inet6->sin6_addr) != 1)
        return 0;
    inet6->sin6_family = AF_INET6;
    return IN6_IS_ADDR_LOOPBACK(&inet6->sin6_addr) ||
                   (IN6_IS_ADDR_V4MAPPED(&inet6->sin6_addr) && inet6->sin6_addr.s6_addr[12] == 127)
               ? 1
               : 0;
}

// The first of this machine's `count` addresses that takes a connection,
// asked, as libxcb uses the first it connects to.
SocketAnswer LoopbackAnswers(struct sockaddr_storage addresses[2], socklen_t sizes[2], int count,
                             int number, long long deadline, int *shortage)
{
    SocketAnswer answer = kSocketSilent;
    bool connected = false;
    for (int i = 0; i < count && !connected && answer != kSocketShortage; ++i)
        answer = TcpAnswers(&addresses[i], sizes[i], number, deadline, &connected, shortage);
    return answer;
}

// Whether DISPLAY names an X display that answers, reached as libxcb
// reaches it (display_name.h).
SocketAnswer XDisplayAnswers(int *shortage)
{
    const char *display = std::getenv("DISPLAY");
    XDisplayName name;
    if (display == nullptr || display[0] == '\0' || !ParseXDisplayName(display, &name))
        return kSocketSilent;
    long long deadline = MonotonicMilliseconds() + kXAnswerBoundMilliseconds;
    struct sockaddr_storage addresses[2];
    socklen_t sizes[2];
    std::size_t length = 0;
    if (name.path != nullptr && SocketPath(name.path, &length))
        return SocketPathAnswers(name.path, length, deadline, shortage);
    if (name.transport == kXTcp) {
        // Another machine's display, as SSH's X forwarding names it:
        // nothing here may wait on the network to tell.
        int count = LoopbackAddresses(name.host, name.host_length, addresses, sizes);
        if (count == 0)
            return kSocketAnswered;
        return LoopbackAnswers(addresses, sizes, count, name.number, deadline, shortage);
    }
    if (name.transport != kXLocal)
        return kSocketSilent;
    char path[sizeof kXSocketFolder + 16];
    int path_length = std::snprintf(path, sizeof path, "%s%d", kXSocketFolder, name.number);
    std::size_t size = static_cast<std::size_t>(path_length);
    SocketAnswer answer;
    int failure = 0;
    // The abstract socket first; where it is refused other than by its
    // absence, libxcb stops there.
    int fd = ConnectUnix(path, size, true, &answer, &failure, shortage);
    if (fd >= 0 || answer == kSocketShortage || (failure != ENOENT && failure != ECONNREFUSED))
        return Answer(fd, answer, kFamilyLocal, nullptr, 0, name.number, deadline, shortage);
    fd = ConnectUnix(path, size, false, &answer, &failure, shortage);
    if (fd >= 0 || answer == kSocketShortage || failure == EAGAIN || !name.tcp_fallback)
        return Answer(fd, answer, kFamilyLocal, nullptr, 0, name.number, deadline, shortage);
    int count = LoopbackAddresses("localhost", 9, addresses, sizes);
    return LoopbackAnswers(addresses, sizes, count, name.number, deadline, shortage);
}

// Whether the Wayland display libwayland-client would connect to answers:
// WAYLAND_DISPLAY, or "wayland-0" where it is unset (an empty one names
// nothing); a relative name lies in XDG_RUNTIME_DIR, which must then be
// absolute. Sets *by_default where it was unset.
SocketAnswer WaylandDisplayAnswers(bool *by_default, int *shortage)
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    *by_default = name == nullptr;
    if (name == nullptr)
        name = kDefaultWaylandDisplay;
    if (name[0] == '\0')
        return kSocketSilent;
    char path[sizeof(sockaddr_un::sun_path)];
    int length = 0;
    if (name[0] == '/') {
        length = std::snprintf(path, sizeof path, "%s", name);
    } else {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] != '/')
            return kSocketSilent;
        length = std::snprintf(path, sizeof path, "%s/%s", runtime, name);
    }
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return kSocketSilent;
    SocketAnswer answer;
    int failure = 0;
    int fd =
        ConnectUnix(path, static_cast<std::size_t>(length), false, &answer, &failure, shortage);
    // A compositor drops a client that says nothing.
    if (fd < 0)
        return answer;
    close(fd);
    return kSocketAnswered;
}

} // namespace

INT_PTR FindDisplay(DisplayFound *found)
{
    *found = DisplayFound{false, nullptr};
    int shortage = 0;
    bool by_default = false;
    SocketAnswer answer = XDisplayAnswers(&shortage);
    if (answer == kSocketSilent) {
        answer = WaylandDisplayAnswers(&by_default, &shortage);
        if (answer == kSocketAnswered && by_default)
            found->default_entry = kDefaultWaylandEntry;
    }
    if (answer == kSocketShortage)
        return StatusFromShortage(shortage);
    found->answers = answer == kSocketAnswered;
    return kAccepted;
}

RouteAnswer AskBySession(const OpenRequest &request, const ShellRoute *without,
                         std::size_t without_count, const ShellRoute *with, std::size_t with_count)
{
    DisplayFound found;
    INT_PTR status = FindDisplay(&found);
    if (status != kAccepted)
        return Answered(status);
    OpenRequest told = request;
    told.display_entry = found.default_entry;
    RouteAnswer answer =
        AskInTurn(found.answers ? with : without, found.answers ? with_count : without_count, told);
    return answer.answered || found.answers ? answer : Answered(kNoAssociation);
}
