// Route helpers: their look-up, their environment, and one way of reading
// how their start and run went.
#include "posix/route_helper.h"

#include "posix/paths.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// What a POSIX shell or env exits with when the program it was to run, or
// that program's interpreter or library, cannot be found: the helper never
// really started.
const int kCommandNotFoundExit = 127;

// What a helper's start and run say of the route: only the system's own
// shortage is a verdict; every other failure is about this helper
// (missing interpreter, bad image, no permission).
INT_PTR HelperVerdict(int error, const HelperAnswer &answer)
{
    if (IsShortage(error))
        return StatusFromShortage(error);
    if (error != 0)
        return kRouteDidNotAnswer;
    if (answer.fate == kChildExited && answer.exit_code == kCommandNotFoundExit)
        return kRouteDidNotAnswer;
    return kAccepted;
}

} // namespace

char *FindHelper(const char *program, INT_PTR *status)
{
    if (std::strchr(program, '/') != nullptr) {
        if (access(program, X_OK) == 0) {
            char *path = strdup(program);
            if (path == nullptr)
                *status = kOutOfMemory;
            return path;
        }
        *status = kRouteDidNotAnswer;
        return nullptr;
    }
    INT_PTR found = kFileNotFound;
    char *path = FindOnPath(program, &found);
    if (path == nullptr)
        *status = found == kOutOfMemory ? found : kRouteDidNotAnswer;
    return path;
}

char **HelperEnvironment(char **path_entry)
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

INT_PTR RunHelper(char *const argv[], char *const envp[], const char *directory,
                  int bound_ms, char *output, std::size_t capacity,
                  HelperAnswer *answer)
{
    answer->fate = kChildRunning;
    answer->exit_code = 0;
    answer->length = 0;
    int error = output != nullptr
                    ? SpawnAndCollect(argv[0], argv, envp, directory, bound_ms, output,
                                      capacity, &answer->length, &answer->fate,
                                      &answer->exit_code)
                    : SpawnAndAwait(argv[0], argv, envp, directory, bound_ms, &answer->fate,
                                    &answer->exit_code);
    return HelperVerdict(error, *answer);
}

INT_PTR RunHelperToItsEnd(char *const argv[], char *const envp[], const char *directory,
                          int bound_ms, char *output, std::size_t capacity,
                          HelperAnswer *answer)
{
    answer->fate = kChildRunning;
    answer->exit_code = 0;
    answer->length = 0;
    int error = SpawnAndCollectToItsEnd(argv[0], argv, envp, directory, bound_ms, output,
                                        capacity, &answer->length, &answer->fate,
                                        &answer->exit_code);
    return HelperVerdict(error, *answer);
}
