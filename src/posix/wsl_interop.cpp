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

// WSL registers Windows programs with binfmt_misc under one of these; the
// later one, registered after systemd's own entries, first.
const char *const kInteropEntries[] = {
    "/proc/sys/fs/binfmt_misc/WSLInterop-late",
    "/proc/sys/fs/binfmt_misc/WSLInterop",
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
// The mount tables of this process and of process 1, under which WSL
// registered its entry.
const char kOwnMounts[] = "/proc/self/mountinfo";
const char kInitsMounts[] = "/proc/1/mountinfo";

// The rest of the line of `text` that begins with `label`, and its
// *length; null where there is none.
const char *LineOf(const char *text, const char *label, std::size_t *length)
{
    std::size_t label_length = std::strlen(label);
    for (const char *line = text; *line != '\0';) {
        std::size_t line_length = std::strcspn(line, "\n");
        if (line_length >= label_length && std::strncmp(line, label, label_length) == 0) {
            *length = line_length - label_length;
            return line + label_length;
        }
        line += line_length + (line[line_length] == '\n' ? 1 : 0);
    }
    return nullptr;
}

// The interpreter of an enabled interop entry, as binfmt_misc lists it
// ("enabled", "interpreter /init", "flags: PF", ...); false where none is
// enabled or it asks for the program as an open descriptor ("O", "C"),
// which only the kernel can give.
bool EnabledInterpreter(InteropInterpreter *interpreter)
{
    for (const char *entry : kInteropEntries) {
        int fd = open(entry, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char listing[1024];
        ssize_t got = read(fd, listing, sizeof listing - 1);
        close(fd);
        if (got <= 0)
            continue;
        listing[got] = '\0';
        if (std::strncmp(listing, "enabled\n", 8) != 0)
            continue;
        std::size_t flags_length = 0;
        const char *flags = LineOf(listing, "flags: ", &flags_length);
        bool by_descriptor = false;
        interpreter->preserves_argv0 = false;
        for (std::size_t i = 0; flags != nullptr && i < flags_length; ++i) {
            by_descriptor = by_descriptor || flags[i] == 'O' || flags[i] == 'C';
            interpreter->preserves_argv0 = interpreter->preserves_argv0 || flags[i] == 'P';
        }
        std::size_t length = 0;
        const char *path = LineOf(listing, "interpreter ", &length);
        if (by_descriptor || path == nullptr || path[0] != '/' ||
            length >= sizeof interpreter->path)
            continue;
        std::memcpy(interpreter->path, path, length);
        interpreter->path[length] = '\0';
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

// The whole of a file of /proc, from malloc, and its *length; null where
// it cannot be read or memory ran out.
char *ReadWhole(const char *path, std::size_t *length)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::size_t capacity = 4096;
    char *text = static_cast<char *>(std::malloc(capacity));
    *length = 0;
    bool whole = text != nullptr;
    while (whole) {
        if (*length == capacity) {
            char *grown = static_cast<char *>(std::realloc(text, capacity * 2));
            whole = grown != nullptr;
            if (!whole)
                break;
            text = grown;
            capacity *= 2;
        }
        ssize_t got = read(fd, text + *length, capacity - *length);
        if (got < 0 && errno == EINTR)
            continue;
        whole = got >= 0;
        if (got <= 0)
            break;
        *length += std::size_t(got);
    }
    close(fd);
    if (!whole) {
        std::free(text);
        return nullptr;
    }
    return text;
}

// Whether the entry's interpreter path names, for this process, the file
// WSL registered: only where this process shares the mount namespace and
// the root of process 1 (WSL's /init, or the distribution's init in
// WSL's namespace). In a chroot or another mount namespace (a container,
// a service's private one) that path may hold another file or none,
// which is why WSL2 registers its entry with F. /proc/1/root would tell
// only a caller allowed to trace process 1; the mount tables, which
// anyone may read, show each mount relative to their reader's root and
// by its namespace's own mount ids, so they are the same text exactly
// when namespace and root are shared. A table that changed between the
// two reads counts as another: the desktop answers.
bool SharesInitsRoot()
{
    std::size_t own_length = 0, inits_length = 0;
    char *own = ReadWhole(kOwnMounts, &own_length);
    char *inits = own != nullptr ? ReadWhole(kInitsMounts, &inits_length) : nullptr;
    bool shared = inits != nullptr && own_length == inits_length && own_length > 0 &&
                  std::memcmp(own, inits, own_length) == 0;
    std::free(own);
    std::free(inits);
    return shared;
}

} // namespace

INT_PTR InteropCanAnswer(InteropInterpreter *interpreter, bool *can_answer)
{
    *can_answer = false;
    if (!EnabledInterpreter(interpreter) || !SharesInitsRoot())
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
