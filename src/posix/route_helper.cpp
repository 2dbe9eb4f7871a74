// Route helpers: their look-up, their environment, and one way of reading
// how their start and run went.
#include "posix/route_helper.h"

#include "posix/paths.h"
#include "posix/status.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// What a POSIX shell or env exits with when the program it was to run, or
// that program's interpreter or library, cannot be found: the helper never
// really started.
const int kCommandNotFoundExit = 127;

// The variables a helper reads folders from, which it would otherwise read
// against the request's directory, where it runs: PATH for programs, and
// the base directories for its associations, its applications and its
// MIME database. Lists have ":" between their folders.
struct FolderVariable {
    const char *name;
    bool list;
};
// clang-format off
const FolderVariable kFolderVariables[] = {
    {"PATH", true},
    {"HOME", false},
    {"XDG_DATA_HOME", false},
    {"XDG_CONFIG_HOME", false},
    {"XDG_DATA_DIRS", true},
    {"XDG_CONFIG_DIRS", true},
};
// clang-format on
const std::size_t kFolderVariableCount = sizeof kFolderVariables / sizeof kFolderVariables[0];

// Whether `entry` is "NAME=..." for this name.
bool Names(const char *entry, const char *name)
{
    std::size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// Fewer descriptors than POSIX lets every program count on: a helper that
// fails with so few may have failed for that alone, and says nothing then.
bool TooFewDescriptorsForAHelper()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           limit.rlim_cur < _POSIX_OPEN_MAX;
}

// What a helper's start and run say of the route. Only the system's own
// shortage or refusal is a verdict; every other failure is about this
// helper (missing interpreter, bad image, no permission). Arguments and
// environment past the system's room (E2BIG) are its limit too
// (StatusFromSpawnError), and so is a process refused outright (a sandbox
// that forbids the start's clone): no other helper would be started
// either, and a program's start gets the same answer.
// True where the helper ran; false with *failure set otherwise.
bool HelperRan(int error, const ChildOutcome &answer, RouteAnswer *failure)
{
    *failure = kNotAnswered;
    if (IsShortage(error) || error == E2BIG || (error != 0 && answer.start_refused)) {
        *failure = Answered(StatusFromSpawnError(error, false));
        return false;
    }
    if (error != 0)
        return false;
    if (!HelperSucceeded(answer) && TooFewDescriptorsForAHelper()) {
        *failure = Answered(kOutOfResources);
        return false;
    }
    return !(answer.fate == kChildExited && answer.exit_code == kCommandNotFoundExit);
}

} // namespace

char *FindHelper(const char *program, RouteAnswer *failure)
{
    *failure = kNotAnswered;
    if (std::strchr(program, '/') != nullptr) {
        if (access(program, X_OK) == 0) {
            char *path = strdup(program);
            if (path == nullptr)
                *failure = Answered(kOutOfMemory);
            return path;
        }
        return nullptr;
    }
    INT_PTR found = kFileNotFound;
    // The caller asked for the target to be opened, not for a program in
    // some folder of theirs to be run: relative entries are not searched.
    char *path = FindOnPath(program, true, &found);
    if (path == nullptr && found == kOutOfMemory)
        *failure = Answered(kOutOfMemory);
    return path;
}

char **HelperEnvironment(char **rewritten)
{
    // Each folder variable as the helper gets it, all in one block: PATH
    // unset is its default; another unset stays unset; one left empty, its
    // folders all relative to a folder that is gone, is dropped, since an
    // empty one would mean the current folder again.
    char *entries[kFolderVariableCount] = {};
    std::size_t total = 0;
    bool enough = true;
    for (std::size_t i = 0; i < kFolderVariableCount && enough; ++i) {
        const FolderVariable &variable = kFolderVariables[i];
        const char *value = std::getenv(variable.name);
        if (i == 0) {
            entries[i] = AbsoluteSearchPathEntry();
            enough = entries[i] != nullptr;
        } else if (value != nullptr) {
            entries[i] = AbsoluteEnvironmentEntry(variable.name, value, variable.list);
            enough = entries[i] != nullptr;
        }
        if (entries[i] != nullptr)
            total += std::strlen(entries[i]) + 1;
    }
    *rewritten = enough ? static_cast<char *>(std::malloc(total)) : nullptr;
    const char *placed[kFolderVariableCount] = {};
    for (std::size_t i = 0, at = 0; i < kFolderVariableCount; ++i) {
        if (*rewritten != nullptr && entries[i] != nullptr) {
            std::size_t length = std::strlen(entries[i]) + 1;
            std::memcpy(*rewritten + at, entries[i], length);
            // An empty value: the variable is dropped.
            if (entries[i][std::strlen(kFolderVariables[i].name) + 1] != '\0')
                placed[i] = *rewritten + at;
            at += length;
        }
        std::free(entries[i]);
    }
    if (*rewritten == nullptr)
        return nullptr;

    std::size_t count = 0;
    while (environ[count] != nullptr)
        ++count;
    char **envp =
        static_cast<char **>(std::malloc((count + kFolderVariableCount + 1) * sizeof(char *)));
    if (envp == nullptr) {
        std::free(*rewritten);
        *rewritten = nullptr;
        return nullptr;
    }
    std::size_t out = 0;
    bool seen[kFolderVariableCount] = {};
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t variable = 0;
        while (variable < kFolderVariableCount &&
               !Names(environ[i], kFolderVariables[variable].name))
            ++variable;
        if (variable == kFolderVariableCount) {
            envp[out++] = environ[i];
            continue;
        }
        // Only the first of a name counts, as getenv reads it.
        if (!seen[variable] && placed[variable] != nullptr)
            envp[out++] = const_cast<char *>(placed[variable]);
        seen[variable] = true;
    }
    // PATH, when unset, is its default.
    if (!seen[0] && placed[0] != nullptr)
        envp[out++] = const_cast<char *>(placed[0]);
    envp[out] = nullptr;
    return envp;
}

bool HelperSucceeded(const ChildOutcome &outcome)
{
    return outcome.fate == kChildRunning ||
           (outcome.fate == kChildExited && outcome.exit_code == 0);
}

bool RunHelper(const ChildLaunch &helper, ChildOutcome *answer, RouteAnswer *failure)
{
    int error = LaunchChild(helper, answer);
    return HelperRan(error, *answer, failure);
}
