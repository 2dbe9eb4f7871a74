// The desktop openers as data, and how their verdicts map onto the shell's
// statuses.
#include "posix/desktop_opener.h"

#include "posix/await_child.h"
#include "posix/paths.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// How long an opener has to give its verdict. One still running then is
// taken to be running the application in the foreground, which means the
// request was accepted.
const int kVerdictBoundMilliseconds = 1000;

struct ExitMeaning {
    int code;
    INT_PTR status;
};

struct Opener {
    const char *program;        // absolute, or looked up on PATH
    const char *fixed_argument; // before the location; null for none
    // Exit codes with a meaning of their own; every other failing exit
    // means that nothing could open the location.
    const ExitMeaning *meanings;
    std::size_t meaning_count;
};

#if defined(__APPLE__)
const Opener kOpeners[] = {
    {"/usr/bin/open", nullptr, nullptr, 0},
};
#else
const ExitMeaning kGioMeanings[] = {{1, kUnmappedFailure}};
const ExitMeaning kXdgOpenMeanings[] = {{1, kUnmappedFailure}, {2, kFileNotFound}};
// gio first: it answers at once on every GIO desktop and reads the same
// associations. xdg-open knows every other desktop's own opener.
const Opener kOpeners[] = {
    {"gio", "open", kGioMeanings, sizeof kGioMeanings / sizeof kGioMeanings[0]},
    {"xdg-open", nullptr, kXdgOpenMeanings,
     sizeof kXdgOpenMeanings / sizeof kXdgOpenMeanings[0]},
};
#endif

// An opener that could not be started has said nothing of the target:
// the next one is asked.
const INT_PTR kOpenerDidNotStart = -1;

INT_PTR StatusFromExit(const Opener &opener, int code)
{
    if (code == 0)
        return kAccepted;
    for (std::size_t i = 0; i < opener.meaning_count; ++i)
        if (opener.meanings[i].code == code)
            return opener.meanings[i].status;
    return kNoAssociation;
}

// The opener's absolute path, or null with *status set.
char *FindOpener(const Opener &opener, INT_PTR *status)
{
    if (std::strchr(opener.program, '/') == nullptr)
        return FindOnPath(opener.program, status);
    if (access(opener.program, X_OK) == 0)
        return strdup(opener.program);
    *status = kFileNotFound;
    return nullptr;
}

INT_PTR AskOpener(const Opener &opener, char *program, const char *location,
                  char *const envp[], const char *directory)
{
    char *argv[4];
    int count = 0;
    argv[count++] = program;
    if (opener.fixed_argument != nullptr)
        argv[count++] = const_cast<char *>(opener.fixed_argument);
    argv[count++] = const_cast<char *>(location);
    argv[count] = nullptr;

    ChildFate fate = kChildRunning;
    int code = 0;
    int error = SpawnAndAwait(program, argv, envp, directory, kVerdictBoundMilliseconds,
                              &fate, &code);
    // Only the system's own shortage is a verdict; every other failure is
    // about this opener (missing interpreter, bad image, no permission).
    if (error == ENOMEM || error == EAGAIN)
        return StatusFromErrno(error);
    if (error != 0)
        return kOpenerDidNotStart;
    switch (fate) {
    case kChildRunning:
        return kAccepted;
    case kChildExited:
        return StatusFromExit(opener, code);
    case kChildKilled:
    case kChildStopped:
        break;
    }
    return kUnmappedFailure;
}

// The caller's environment with PATH as the tool's own look-ups read it:
// the opener runs in the request's directory, where a relative entry
// would find programs planted there. Null when memory ran out; the array
// is from malloc, and so is its PATH entry, *path_entry.
char **OpenerEnvironment(char **path_entry)
{
    *path_entry = AbsoluteSearchPathEntry();
    if (*path_entry == nullptr)
        return nullptr;
    std::size_t count = 0;
    while (environ[count] != nullptr)
        ++count;
    char **envp = static_cast<char **>(std::malloc((count + 2) * sizeof(char *)));
    if (envp == nullptr) {
        std::free(*path_entry);
        return nullptr;
    }
    std::size_t out = 0;
    bool placed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strncmp(environ[i], "PATH=", 5) == 0) {
            // Only the first PATH counts, as getenv reads it.
            if (!placed)
                envp[out++] = *path_entry;
            placed = true;
        } else {
            envp[out++] = environ[i];
        }
    }
    if (!placed)
        envp[out++] = *path_entry;
    envp[out] = nullptr;
    return envp;
}

} // namespace

INT_PTR OpenWithDesktop(const char *location, const char *directory)
{
    char *path_entry = nullptr;
    char **envp = OpenerEnvironment(&path_entry);
    if (envp == nullptr)
        return kOutOfMemory;
    INT_PTR verdict = kNoAssociation;
    for (const Opener &opener : kOpeners) {
        INT_PTR status = kNoAssociation;
        char *program = FindOpener(opener, &status);
        if (program == nullptr) {
            if (status == kOutOfMemory) {
                verdict = status;
                break;
            }
            continue;
        }
        status = AskOpener(opener, program, location, envp, directory);
        std::free(program);
        if (status != kOpenerDidNotStart) {
            verdict = status;
            break;
        }
    }
    std::free(envp);
    std::free(path_entry);
    return verdict;
}
