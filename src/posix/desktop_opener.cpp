#include "posix/desktop_opener.h"

#include "posix/paths.h"
#include "posix/spawn_detached.h"
#include "posix/status.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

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
    ExitMeaning meanings[2];
};

#if defined(__APPLE__)
const Opener kOpeners[] = {
    {"/usr/bin/open", nullptr, {}},
};
#else
// gio first: it answers at once on every GIO desktop and reads the same
// associations. xdg-open knows every other desktop's own opener.
const Opener kOpeners[] = {
    {"gio", "open", {{1, kUnmappedFailure}}},
    {"xdg-open", nullptr, {{1, kUnmappedFailure}, {2, kFileNotFound}}},
};
#endif

INT_PTR StatusFromExit(const Opener &opener, int code)
{
    if (code == 0)
        return kAccepted;
    for (const ExitMeaning &meaning : opener.meanings)
        if (meaning.code == code)
            return meaning.status;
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
                  const char *directory)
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
    int error = SpawnAndAwait(program, argv, directory, kVerdictBoundMilliseconds,
                              &fate, &code);
    if (error != 0)
        return StatusFromErrno(error);
    switch (fate) {
    case kChildRunning:
        return kAccepted;
    case kChildExited:
        return StatusFromExit(opener, code);
    case kChildKilled:
        break;
    }
    return kUnmappedFailure;
}

} // namespace

INT_PTR OpenWithDesktop(const char *location, const char *directory)
{
    for (const Opener &opener : kOpeners) {
        INT_PTR status = kNoAssociation;
        char *program = FindOpener(opener, &status);
        if (program == nullptr) {
            if (status == kOutOfMemory)
                return status;
            continue;
        }
        status = AskOpener(opener, program, location, directory);
        std::free(program);
        return status;
    }
    return kNoAssociation;
}
