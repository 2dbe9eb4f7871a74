// WSL's interop, checked the way /init itself finds it, so that a request
// goes to Windows only when a Windows program can really start.
#include "posix/wsl_interop.h"

#include "posix/status.h"
#include "posix/wsl_conf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// WSL registers Windows programs with binfmt_misc under one of these.
const char *const kInteropEntries[] = {
    "/proc/sys/fs/binfmt_misc/WSLInterop",
    "/proc/sys/fs/binfmt_misc/WSLInterop-late",
};
// The distribution's own settings, where interop may be turned off.
const char kWslConf[] = "/etc/wsl.conf";
// Where /init looks for an interop server when WSL_INTEROP names none.
const char kInteropSocketFormat[] = "/run/WSL/%ld_interop";
// The kernel release, as uname gives it; WSL1's lxcore kernel names
// itself "Microsoft", WSL2's Linux kernel "microsoft".
const char kKernelRelease[] = "/proc/sys/kernel/osrelease";
// WSL1's device for its bus to Windows.
const char kWsl1Bus[] = "/dev/lxss";

bool EntryEnabled()
{
    for (const char *entry : kInteropEntries) {
        int fd = open(entry, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char head[9] = {};
        ssize_t got = read(fd, head, 8);
        close(fd);
        if (got >= 7 && std::memcmp(head, "enabled", 7) == 0 &&
            (got == 7 || head[7] == '\n'))
            return true;
    }
    return false;
}

// The parent of `pid` from /proc/<pid>/stat ("pid (name) state ppid ..."),
// or 0 where there is none or it cannot be read.
long ParentOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char stat[1024];
    ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0)
        return 0;
    stat[got] = '\0';
    // The name may hold spaces and parentheses: it ends at the last ")".
    const char *after_name = std::strrchr(stat, ')');
    // ") S 123": past the state, to the parent's number.
    if (after_name == nullptr || after_name[1] != ' ' || after_name[2] == '\0' ||
        after_name[3] != ' ')
        return 0;
    char *end = nullptr;
    long parent = std::strtol(after_name + 4, &end, 10);
    return end != after_name + 4 && *end == ' ' && parent > 0 ? parent : 0;
}

// The socket /init would connect to, into `path`; false where it finds
// none. As /init: WSL_INTEROP unless it names nothing, else the first of
// this process and its ancestors that has a socket under /run/WSL (this
// process is the parent of the /init that would run).
bool InteropSocket(char *path, std::size_t size)
{
    const char *named = std::getenv("WSL_INTEROP");
    if (named != nullptr && (access(named, F_OK) == 0 || errno != ENOENT)) {
        std::size_t length = std::strlen(named);
        if (length >= size)
            return false;
        std::memcpy(path, named, length + 1);
        return true;
    }
    for (long pid = getpid(); pid > 0; pid = ParentOf(pid)) {
        std::snprintf(path, size, kInteropSocketFormat, pid);
        if (access(path, F_OK) == 0)
            return true;
    }
    return false;
}

// Whether something listens on the unix socket at `path`: a connection
// that does not wait, closed at once (the server drops a connection that
// says nothing).
bool Listening(const char *path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int connected = connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
    // A full backlog (EAGAIN) is a server that takes no connection now:
    // /init's own connect would wait for it without a limit.
    bool listening = connected == 0 || errno == EINPROGRESS;
    close(fd);
    return listening;
}

// Whether this is WSL1, as /init itself tells: by the capital M of the
// kernel release; or by WSL1's bus device.
bool IsWsl1()
{
    int fd = open(kKernelRelease, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char release[257];
        ssize_t got = read(fd, release, sizeof release - 1);
        close(fd);
        release[got > 0 ? got : 0] = '\0';
        if (std::strstr(release, "Microsoft") != nullptr)
            return true;
    }
    return access(kWsl1Bus, F_OK) == 0;
}

} // namespace

INT_PTR InteropCanAnswer(bool *can_answer)
{
    *can_answer = false;
    if (!EntryEnabled())
        return kAccepted;
    bool enabled = true;
    INT_PTR status = ReadWslConf(kWslConf, &enabled);
    if (status != kAccepted || !enabled)
        return status;
    // WSL1's /init reaches Windows over its bus, not over the socket.
    char path[sizeof(sockaddr_un::sun_path)];
    *can_answer = IsWsl1() || (InteropSocket(path, sizeof path) && Listening(path));
    return kAccepted;
}
