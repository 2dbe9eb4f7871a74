// The WSL route: the request made of the real Windows shell by the Windows
// build of the tool, started through WSL's interop, whose one line of
// output names the shell's status.
#include "posix/windows_shell.h"

#include "posix/paths.h"
#include "posix/route_helper.h"
#include "posix/status.h"
#include "posix/windows_drive.h"
#include "posix/windows_names.h"
#include "posix/wsl_interop.h"
#include "shell_status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// Where the Windows build lies, from the folder of this executable.
const char kWindowsBuildFromBin[] = "/../lib/shopen/shopen.exe";
// More than any line of the status list, with its line end.
const std::size_t kOutputCapacity = 512;
// wslpath is a local program that answers in milliseconds; one that has
// not in this long is hung, and the request is better given to the
// desktop. The bound is generous so that a busy machine never sends a
// request down the other route.
const int kWslpathBoundMs = 5000;
// The Windows build is awaited as long as the Windows shell takes, as
// ShellExecuteA is on Windows: a consent prompt waits for the user.
// Interop's own failures are bounded by /init itself.
const int kWindowsBuildUnbounded = kUnbounded;

// A helper of this route, with the caller's environment, whose standard
// output is kept in `output` (kOutputCapacity bytes): the route answers
// for it to its end, so that nothing reaches Windows once the tool has
// given up.
ChildLaunch OwnedHelper(char *const argv[], StartFolder folder, int bound_ms, char *output)
{
    ChildLaunch helper = HelperLaunch(argv, environ, folder, bound_ms);
    helper.collected = kChildOutput;
    helper.output = output;
    helper.capacity = kOutputCapacity;
    helper.owned_to_its_end = true;
    return helper;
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

// The Windows form of an absolute Linux path that Windows reaches as
// itself, from malloc; null with *status set otherwise: kOutOfMemory, or
// kRouteDidNotAnswer where wslpath failed, hung past its bound or was
// killed (it gives a path even for a missing file, so a failure says it
// cannot translate here at all) or the Windows form would name another.
char *WindowsPath(const char *wslpath, const char *path, INT_PTR *status)
{
    char *argv[] = {const_cast<char *>(wslpath), const_cast<char *>("-w"),
                    const_cast<char *>(path), nullptr};
    char output[kOutputCapacity + 1];
    HelperAnswer answer;
    INT_PTR run = RunHelper(OwnedHelper(argv, kCallersFolder, kWslpathBoundMs, output), &answer);
    if (run != kAccepted) {
        *status = run;
        return nullptr;
    }
    std::size_t length = answer.length;
    bool translated = answer.fate == kChildExited && answer.exit_code == 0 &&
                      TakeLine(output, &length) && length > 0 && length < kOutputCapacity &&
                      std::memchr(output, '\0', length) == nullptr;
    output[translated ? length : 0] = '\0';
    if (!translated || !ReachesWindowsAsItself(output)) {
        *status = kRouteDidNotAnswer;
        return nullptr;
    }
    char *windows = strndup(output, length);
    if (windows == nullptr)
        *status = kOutOfMemory;
    return windows;
}

// The status the Windows build's one line stands for: a line of the
// failure table, or its line for any other failure; kRouteDidNotAnswer
// for any other line, which is not the build's own (/init's failure, or
// another handler of Windows programs).
INT_PTR StatusFromLine(const char *line, std::size_t length)
{
#define SHOPEN_LINE_STATUS(value, name, message)                                     \
    if (length + 1 == sizeof(message) - 1 && std::memcmp(line, message, length) == 0) \
        return name;
    SHOPEN_SHELL_STATUSES(SHOPEN_LINE_STATUS)
#undef SHOPEN_LINE_STATUS
    const char unknown[] = SHOPEN_UNKNOWN_FAILURE_MESSAGE;
    if (length + 1 == sizeof unknown - 1 && std::memcmp(line, unknown, length) == 0)
        return kUnknownFailure;
    return kRouteDidNotAnswer;
}

// The Windows build that travels with this executable, from malloc, when
// interop can answer; null otherwise.
char *FindWindowsBuild()
{
    if (!InteropCanAnswer())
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

// The Windows form of the request's directory, from malloc; with none
// given and a Windows drive to start from (*start_in, from malloc), the
// caller's own folder, which the Windows side would otherwise have taken
// as its own. Null with *status kAccepted where there is none to give.
char *WindowsDirectory(const char *wslpath, const OpenRequest &request, char **start_in,
                       INT_PTR *status)
{
    *status = kAccepted;
    *start_in = WindowsDriveFolder();
    char *absolute = nullptr;
    if (request.directory.name != nullptr) {
        absolute = MakeAbsolute(request.directory.name);
        if (absolute == nullptr) {
            *status = StatusFromErrno(errno);
            return nullptr;
        }
    } else if (*start_in != nullptr) {
        absolute = getcwd(nullptr, 0);
        if (absolute == nullptr) {
            // A folder that is gone cannot be handed on: start as before.
            std::free(*start_in);
            *start_in = nullptr;
            return nullptr;
        }
    } else {
        return nullptr;
    }
    char *windows = WindowsPath(wslpath, absolute, status);
    std::free(absolute);
    return windows;
}

// What the Windows build's answer says: its exit 0, or its exit 1 with one
// line of the table; anything else is not its answer, and the route did
// not run.
INT_PTR StatusFromAnswer(INT_PTR run, char *output, const HelperAnswer &answer)
{
    if (run != kAccepted)
        return run;
    if (answer.fate != kChildExited)
        return kRouteDidNotAnswer;
    if (answer.exit_code == 0)
        return kAccepted;
    std::size_t length = answer.length;
    if (answer.exit_code == 1 && TakeLine(output, &length))
        return StatusFromLine(output, length);
    return kRouteDidNotAnswer;
}

INT_PTR OpenWithWindowsShell(const char *build, const OpenRequest &request)
{
    const ResolvedTarget &target = *request.target;
    INT_PTR status = kRouteDidNotAnswer;
    char *wslpath = FindHelper("wslpath", &status);
    if (wslpath == nullptr)
        return status;

    status = kAccepted;
    char *windows_target = nullptr;
    if (target.kind != kUrlTarget)
        windows_target = WindowsPath(wslpath, target.location, &status);
    else if (!IsValidUtf8(target.location))
        status = kRouteDidNotAnswer;
    else if ((windows_target = strdup(target.location)) == nullptr)
        status = kOutOfMemory;
    char *start_in = nullptr;
    char *windows_directory = nullptr;
    if (status == kAccepted)
        windows_directory = WindowsDirectory(wslpath, request, &start_in, &status);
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
        StartFolder folder = {start_in, -1};
        INT_PTR run =
            RunHelper(OwnedHelper(argv, folder, kWindowsBuildUnbounded, output), &answer);
        status = StatusFromAnswer(run, output, answer);
    }
    std::free(start_in);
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
