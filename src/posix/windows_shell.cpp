// The WSL route: the request made of the real Windows shell by the Windows
// build of the tool, started through WSL's interop, whose one line of
// output names the shell's status.
#include "posix/windows_shell.h"

#include "posix/paths.h"
#include "posix/route_helper.h"
#include "posix/status.h"
#include "shell_status.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// WSL registers Windows programs with binfmt_misc under one of these.
const char *const kInteropEntries[] = {
    "/proc/sys/fs/binfmt_misc/WSLInterop",
    "/proc/sys/fs/binfmt_misc/WSLInterop-late",
};
// Where the Windows build lies, from the folder of this executable.
const char kWindowsBuildFromBin[] = "/../lib/shopen/shopen.exe";
// More than any line of the status list, with its line end.
const std::size_t kOutputCapacity = 512;

bool InteropEnabled()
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

// Runs a program to its end and keeps its output; false when it could not
// be started, was ended by a signal, or ran past its output's room.
bool RunForOutput(char *const argv[], char *output, std::size_t *length, int *exit_code)
{
    HelperAnswer answer;
    INT_PTR status = RunHelper(argv, environ, nullptr, -1, output, kOutputCapacity, &answer);
    *length = answer.length;
    *exit_code = answer.exit_code;
    return status == kAccepted && answer.fate == kChildExited;
}

// One line and its end, CRLF or LF, taken off; false for anything else.
bool TakeLine(char *output, std::size_t *length)
{
    if (*length == 0 || output[*length - 1] != '\n')
        return false;
    --*length;
    if (*length > 0 && output[*length - 1] == '\r')
        --*length;
    return std::memchr(output, '\n', *length) == nullptr;
}

// The Windows form of a Linux path, from malloc: null with *status set
// when wslpath refuses it (3), or kRouteDidNotAnswer without wslpath.
char *WindowsPath(const char *wslpath, const char *path, INT_PTR *status)
{
    char *argv[] = {const_cast<char *>(wslpath), const_cast<char *>("-w"),
                    const_cast<char *>(path), nullptr};
    char output[kOutputCapacity + 1];
    std::size_t length = 0;
    int code = 0;
    if (!RunForOutput(argv, output, &length, &code)) {
        *status = kRouteDidNotAnswer;
        return nullptr;
    }
    if (code != 0 || !TakeLine(output, &length) || length == 0 || length >= kOutputCapacity) {
        // No Windows path names it.
        *status = kPathNotFound;
        return nullptr;
    }
    char *windows = strndup(output, length);
    if (windows == nullptr)
        *status = kOutOfMemory;
    return windows;
}

// The status a line of the failure table stands for; a line not in it is
// an unknown failure.
INT_PTR StatusFromLine(const char *line, std::size_t length)
{
#define SHOPEN_LINE_STATUS(value, name, message)                                     \
    if (length + 1 == sizeof(message) - 1 && std::memcmp(line, message, length) == 0) \
        return name;
    SHOPEN_SHELL_STATUSES(SHOPEN_LINE_STATUS)
#undef SHOPEN_LINE_STATUS
    return kUnknownFailure;
}

// The Windows build that travels with this executable, from malloc, when
// interop is enabled; null otherwise.
char *FindWindowsBuild()
{
    if (!InteropEnabled())
        return nullptr;
    char *self = realpath("/proc/self/exe", nullptr);
    if (self == nullptr)
        return nullptr;
    char *slash = std::strrchr(self, '/');
    std::size_t folder = slash ? std::size_t(slash - self) : 0;
    char *build = static_cast<char *>(std::malloc(folder + sizeof kWindowsBuildFromBin));
    if (build != nullptr) {
        std::memcpy(build, self, folder);
        std::memcpy(build + folder, kWindowsBuildFromBin, sizeof kWindowsBuildFromBin);
    }
    std::free(self);
    // Named without the "..", for what it is started as.
    char *real = build != nullptr ? realpath(build, nullptr) : nullptr;
    std::free(build);
    struct stat info;
    if (real != nullptr && (stat(real, &info) != 0 || !S_ISREG(info.st_mode))) {
        std::free(real);
        real = nullptr;
    }
    return real;
}

INT_PTR OpenWithWindowsShell(const char *build, const OpenRequest &request)
{
    const ResolvedTarget &target = *request.target;
    INT_PTR status = kRouteDidNotAnswer;
    char *wslpath = FindHelper("wslpath", &status);
    if (wslpath == nullptr)
        return status;

    status = kAccepted;
    char *windows_target = target.kind == kUrlTarget ? strdup(target.location)
                                                     : WindowsPath(wslpath, target.location, &status);
    if (windows_target == nullptr && status == kAccepted)
        status = kOutOfMemory;
    char *windows_directory = nullptr;
    if (status == kAccepted && request.directory != nullptr) {
        // Absolute, since the Windows side does not start in it.
        char *absolute = MakeAbsolute(request.directory);
        if (absolute == nullptr)
            status = StatusFromErrno(errno);
        else
            windows_directory = WindowsPath(wslpath, absolute, &status);
        std::free(absolute);
    }
    std::free(wslpath);

    if (status == kAccepted) {
        // The operands the tool itself was given, by the same count rule:
        // a directory implies parameters, even empty ones.
        const char *parameters = request.parameters;
        char *argv[5];
        int count = 0;
        argv[count++] = const_cast<char *>(build);
        argv[count++] = windows_target;
        if (parameters != nullptr || windows_directory != nullptr)
            argv[count++] = const_cast<char *>(parameters != nullptr ? parameters : "");
        if (windows_directory != nullptr)
            argv[count++] = windows_directory;
        argv[count] = nullptr;

        char output[kOutputCapacity + 1];
        HelperAnswer answer;
        status = RunHelper(argv, environ, nullptr, -1, output, kOutputCapacity, &answer);
        std::size_t length = answer.length;
        bool exited = status == kAccepted && answer.fate == kChildExited;
        if (exited && answer.exit_code == 1 && TakeLine(output, &length))
            status = StatusFromLine(output, length);
        else if (status == kAccepted && !(exited && answer.exit_code == 0))
            status = kUnknownFailure;
    }
    std::free(windows_target);
    std::free(windows_directory);
    return status;
}

} // namespace

INT_PTR AskWindowsShell(const OpenRequest &request)
{
    char *build = FindWindowsBuild();
    if (build == nullptr)
        return kRouteDidNotAnswer;
    INT_PTR status = OpenWithWindowsShell(build, request);
    std::free(build);
    return status;
}
