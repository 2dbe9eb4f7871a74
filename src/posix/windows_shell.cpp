// The WSL route: the request made of the real Windows shell by the Windows
// build of the tool, started through WSL's interop, whose one line of
// output names the shell's status.
#include "posix/windows_shell.h"

#include "posix/executable_at.h"
#include "posix/paths.h"
#include "posix/route_helper.h"
#include "posix/status.h"
#include "posix/windows_drive.h"
#include "posix/windows_names.h"
#include "posix/wsl_interop.h"
#include "shell_status.h"
#include "started_sign.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// Where the Windows build lies, from the folder of this executable: in
// lib/shopen/ beside the tool's bin/, as the packages and archives put it,
// or in shopen/ beside the library's helper, which lies beside the
// library itself (in lib/ of an archive, the same folder).
const char *const kWindowsBuildPlaces[] = {"../lib/shopen/shopen.exe", "shopen/shopen.exe"};
// More than any line of the status list, with its line end.
const std::size_t kOutputCapacity = 512;
// wslpath is a local program that answers in milliseconds; one that has
// not in this long is hung, and the request is better given to the
// desktop. The bound is generous so that a busy machine never sends a
// request down the other route.
const int kWslpathBoundMs = 5000;
// Until the Windows build gives its started sign, interop is still starting
// it, and WSL1 does that without a limit (a session whose console is gone
// blocks there); a Windows program starts in well under a second, so one
// not started in this long will not start, and the desktop is asked. Once
// the build runs it is awaited as long as the Windows shell takes, as
// ShellExecuteA is on Windows: a consent prompt waits for the user. The
// sign is answered on the build's input, which the build awaits before
// its request, and that input is closed on giving up: ending /init does
// not end a Windows program interop starts later, which would otherwise
// open the target after the desktop has.
const int kWindowsStartBoundMs = 10000;
// The variable that asks the Windows build for its sign, as it is set and
// as WSLENV lists it so that it crosses to Windows.
const char kSignAsked[] = SHOPEN_STARTED_SIGN_VARIABLE "=1";
const char kWslenv[] = "WSLENV=";

// A helper of this route, with `envp`, whose standard output is kept in
// `output` (kOutputCapacity bytes): the route answers for it to its end,
// so that nothing reaches Windows once the tool has given up.
ChildLaunch OwnedHelper(char *const argv[], char *const envp[], StartFolder folder, int bound_ms,
                        char *output)
{
    ChildLaunch helper = DescribeLaunch(argv[0], argv, envp, folder, bound_ms);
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

// Whether the Linux path, and what it resolves to (wslpath resolves
// links), have Windows forms of their own.
bool CrossesAsItself(const char *path)
{
    if (!CrossesToWindowsAsItself(path))
        return false;
    char *resolved = realpath(path, nullptr);
    bool crosses = resolved == nullptr || CrossesToWindowsAsItself(resolved);
    std::free(resolved);
    return crosses;
}

// The Windows form of an absolute Linux path that Windows reaches as
// itself, from malloc; null with *failure set otherwise: a shortage's
// status, or kNotAnswered where the Linux name has no Windows form of its
// own, wslpath failed, hung past its bound or was killed (it gives a path
// even for a missing file, so a failure says it cannot translate here at
// all) or the Windows form would name another.
char *WindowsPath(const char *wslpath, const char *path, RouteAnswer *failure)
{
    *failure = kNotAnswered;
    if (!CrossesAsItself(path))
        return nullptr;
    char *argv[] = {const_cast<char *>(wslpath), const_cast<char *>("-w"), const_cast<char *>(path),
                    nullptr};
    char output[kOutputCapacity + 1];
    ChildOutcome answer;
    ChildLaunch translation = OwnedHelper(argv, environ, kCallersFolder, kWslpathBoundMs, output);
    if (!RunHelper(translation, &answer, failure))
        return nullptr;
    std::size_t length = answer.length;
    bool translated = answer.fate == kChildExited && answer.exit_code == 0 &&
                      TakeLine(output, &length) && length > 0 && length < kOutputCapacity &&
                      std::memchr(output, '\0', length) == nullptr;
    output[translated ? length : 0] = '\0';
    if (!translated || !ReachesWindowsAsItself(output))
        return nullptr;
    char *windows = strndup(output, length);
    if (windows == nullptr)
        *failure = Answered(kOutOfMemory);
    return windows;
}

// The status the Windows build's one line stands for: a line of the
// failure table, or its line for any other failure; no answer for any
// other line, which is not the build's own (/init's failure, or another
// handler of Windows programs).
RouteAnswer AnswerOfLine(const char *line, std::size_t length)
{
    intptr_t status = 0;
    return ShellStatusOfLine(line, length, &status) ? Answered(status) : kNotAnswered;
}

// The Windows build that travels with this executable, from malloc; null
// where there is none.
char *FindWindowsBuild()
{
    char *self = realpath("/proc/self/exe", nullptr);
    if (self == nullptr)
        return nullptr;
    char *build = nullptr;
    for (const char *place : kWindowsBuildPlaces) {
        build = ExecutableFromFolderOf(self, place);
        if (build != nullptr)
            break;
    }
    std::free(self);
    return build;
}

// The environment the Windows build gets, from malloc: the caller's, with
// the sign asked for and WSLENV listing its variable after what it lists
// already; *wslenv (from malloc) holds the new WSLENV. Null when memory
// ran out.
char **WindowsBuildEnvironment(char **wslenv)
{
    const std::size_t name_length = sizeof SHOPEN_STARTED_SIGN_VARIABLE - 1;
    const char *listed = "";
    std::size_t count = 0;
    for (char **entry = environ; *entry != nullptr; ++entry, ++count) {
        if (std::strncmp(*entry, kWslenv, sizeof kWslenv - 1) == 0)
            listed = *entry + sizeof kWslenv - 1;
    }
    std::size_t listed_length = std::strlen(listed);
    *wslenv = static_cast<char *>(std::malloc(sizeof kWslenv + listed_length + 1 + name_length));
    char **env = static_cast<char **>(std::malloc((count + 3) * sizeof *env));
    if (*wslenv == nullptr || env == nullptr) {
        std::free(*wslenv);
        std::free(env);
        *wslenv = nullptr;
        return nullptr;
    }
    char *end = *wslenv;
    std::memcpy(end, kWslenv, sizeof kWslenv - 1);
    end += sizeof kWslenv - 1;
    std::memcpy(end, listed, listed_length);
    end += listed_length;
    if (listed_length > 0 && listed[listed_length - 1] != ':')
        *end++ = ':';
    std::memcpy(end, SHOPEN_STARTED_SIGN_VARIABLE, name_length + 1);
    std::size_t kept = 0;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        bool replaced = std::strncmp(*entry, kWslenv, sizeof kWslenv - 1) == 0 ||
                        (std::strncmp(*entry, SHOPEN_STARTED_SIGN_VARIABLE, name_length) == 0 &&
                         (*entry)[name_length] == '=');
        if (!replaced)
            env[kept++] = *entry;
    }
    env[kept++] = const_cast<char *>(kSignAsked);
    env[kept++] = *wslenv;
    env[kept] = nullptr;
    return env;
}

// Whether /init gives a Windows program started in a folder off every
// drive that folder (\\wsl.localhost\<distribution>\...): only by the
// distribution's name in its environment, and else none.
bool InitNamesLinuxFolders()
{
    const char *distribution = std::getenv("WSL_DISTRO_NAME");
    return distribution != nullptr && distribution[0] != '\0';
}

// The Windows form of the caller's folder, from malloc; null where it has
// none that Windows reaches as itself (or is gone), or with *shortage
// answered where memory or the like ran short.
char *CallersWindowsFolder(const char *wslpath, RouteAnswer *shortage)
{
    *shortage = kNotAnswered;
    char *here = getcwd(nullptr, 0);
    if (here == nullptr)
        return nullptr;
    char *windows = WindowsPath(wslpath, here, shortage);
    std::free(here);
    return windows;
}

// The Windows form of the request's directory, from malloc, and the folder
// the Windows build starts in (*start_in, from malloc; null for the
// caller's own). One rule for both: what the Windows side starts in has a
// Windows form that is itself (/init translates the folder it is started
// in as wslpath does), so that nothing Windows reads as another folder is
// where a program starts. A Windows drive is started from where one is
// mounted; else the caller's folder where it crosses as itself, else "/".
// With no directory given, the caller's folder is the directory where it
// crosses as itself and the build's own folder will not be it: where the
// build starts from a drive, or where /init gives a folder off every
// drive no Windows form (without WSL_DISTRO_NAME, as under sudo; wslpath
// asks the interop server for the name instead); where it does not
// cross, none is given. Returns true with *windows set (null where there
// is no directory to give); false with *failure set: a shortage's status,
// or kNotAnswered where the given one has no faithful form.
bool WindowsDirectory(const char *wslpath, const OpenRequest &request, char **start_in,
                      char **windows, RouteAnswer *failure)
{
    *start_in = nullptr;
    *windows = nullptr;
    char *callers = CallersWindowsFolder(wslpath, failure);
    if (failure->answered) {
        std::free(callers);
        return false;
    }
    bool ok = true;
    char *drive = WindowsDriveFolder();
    if (drive != nullptr)
        *start_in = drive;
    else if (callers == nullptr && (*start_in = strdup("/")) == nullptr) {
        *failure = Answered(kOutOfMemory);
        ok = false;
    }
    if (!ok) {
        // nothing more to ask
    } else if (request.directory.name != nullptr) {
        char *absolute = MakeAbsolute(request.directory.name);
        if (absolute == nullptr)
            *failure = Answered(StatusFromErrno(errno));
        else
            *windows = WindowsPath(wslpath, absolute, failure);
        ok = *windows != nullptr;
        std::free(absolute);
    } else if (drive != nullptr || !InitNamesLinuxFolders()) {
        *windows = callers;
        callers = nullptr;
    }
    std::free(callers);
    if (!ok) {
        std::free(*start_in);
        *start_in = nullptr;
    }
    return ok;
}

// What the Windows build's answer says: after its started sign, its exit
// 0, or its exit 1 with one line of the table; anything else is not its
// answer, and the route did not run.
RouteAnswer WindowsBuildAnswer(char *output, const ChildOutcome &answer)
{
    if (answer.fate != kChildExited || !answer.sign_heard)
        return kNotAnswered;
    if (answer.exit_code == 0)
        return Answered(kAccepted);
    std::size_t length = answer.length;
    if (answer.exit_code == 1 && TakeLine(output, &length))
        return AnswerOfLine(output, length);
    return kNotAnswered;
}

RouteAnswer OpenWithWindowsShell(const InteropInterpreter &interpreter, const char *build,
                                 const OpenRequest &request)
{
    const ResolvedTarget &target = *request.target;
    RouteAnswer route = kNotAnswered;
    char *wslpath = FindHelper("wslpath", &route);
    if (wslpath == nullptr)
        return route;

    bool crosses = true;
    char *windows_target = nullptr;
    if (target.kind != kUrlTarget)
        crosses = (windows_target = WindowsPath(wslpath, target.location, &route)) != nullptr;
    else if (!IsValidUtf8(target.location))
        crosses = false;
    else if ((windows_target = strdup(target.location)) == nullptr) {
        route = Answered(kOutOfMemory);
        crosses = false;
    }
    // Interop decodes arguments from UTF-8: other bytes reach Windows
    // changed.
    if (crosses && request.parameters != nullptr && !IsValidUtf8(request.parameters))
        crosses = false;
    char *start_in = nullptr;
    char *windows_directory = nullptr;
    if (crosses)
        crosses = WindowsDirectory(wslpath, request, &start_in, &windows_directory, &route);
    std::free(wslpath);

    if (crosses) {
        // WSL's interpreter, started as the kernel would start it for the
        // build (with the build's own argv[0] too where its entry says P),
        // then the operands the tool itself was given, by the same count
        // rule: a directory implies parameters, even empty ones.
        const char *parameters = request.parameters;
        char *argv[7];
        int count = 0;
        argv[count++] = const_cast<char *>(interpreter.path);
        argv[count++] = const_cast<char *>(build);
        if (interpreter.preserves_argv0)
            argv[count++] = const_cast<char *>(build);
        argv[count++] = windows_target;
        if (parameters != nullptr || windows_directory != nullptr)
            argv[count++] = const_cast<char *>(parameters != nullptr ? parameters : "");
        if (windows_directory != nullptr)
            argv[count++] = windows_directory;
        argv[count] = nullptr;

        char *wslenv = nullptr;
        char **env = WindowsBuildEnvironment(&wslenv);
        if (env == nullptr) {
            route = Answered(kOutOfMemory);
        } else {
            char output[kOutputCapacity + 1];
            ChildOutcome answer;
            StartFolder folder = {start_in, -1};
            ChildLaunch windows = OwnedHelper(argv, env, folder, kWindowsStartBoundMs, output);
            windows.bound_lifted_by_sign = true;
            windows.sign = kStartedSign;
            windows.sign_answered = true;
            if (RunHelper(windows, &answer, &route))
                route = WindowsBuildAnswer(output, answer);
        }
        std::free(env);
        std::free(wslenv);
    }
    std::free(start_in);
    std::free(windows_target);
    std::free(windows_directory);
    return route;
}

} // namespace

RouteAnswer AskWindowsShell(const OpenRequest &request)
{
    bool can_answer = false;
    InteropInterpreter interpreter;
    INT_PTR status = InteropCanAnswer(&interpreter, &can_answer);
    if (status != kAccepted)
        return Answered(status);
    if (!can_answer)
        return kNotAnswered;
    char *build = FindWindowsBuild();
    if (build == nullptr)
        return kNotAnswered;
    RouteAnswer route = OpenWithWindowsShell(interpreter, build, request);
    std::free(build);
    return route;
}
