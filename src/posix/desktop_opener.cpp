// The desktop openers as data, and how their verdicts map onto the shell's
// statuses.
#include "posix/desktop_opener.h"

#include "posix/route_helper.h"
#include "posix/status.h"

#include <cstdlib>

namespace {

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

const ExitMeaning kGioMeanings[] = {{1, kUnknownFailure}};
const ExitMeaning kXdgOpenMeanings[] = {{1, kUnknownFailure}, {2, kFileNotFound}};

// gio first: it answers at once on every GIO desktop and reads the same
// associations. xdg-open knows every other desktop's own opener.
const Opener kGio = {"gio", "open", kGioMeanings,
                     sizeof kGioMeanings / sizeof kGioMeanings[0]};
const Opener kXdgOpen = {"xdg-open", nullptr, kXdgOpenMeanings,
                         sizeof kXdgOpenMeanings / sizeof kXdgOpenMeanings[0]};
const Opener kMacOpen = {"/usr/bin/open", nullptr, nullptr, 0};

INT_PTR StatusFromAnswer(const Opener &opener, const HelperAnswer &answer)
{
    switch (answer.fate) {
    case kChildRunning:
        return kAccepted;
    case kChildExited:
        if (answer.exit_code == 0)
            return kAccepted;
        for (std::size_t i = 0; i < opener.meaning_count; ++i)
            if (opener.meanings[i].code == answer.exit_code)
                return opener.meanings[i].status;
        return kNoAssociation;
    case kChildKilled:
    case kChildStopped:
        break;
    }
    return kUnknownFailure;
}

INT_PTR AskOpener(const Opener &opener, const OpenRequest &request)
{
    INT_PTR status = kRouteDidNotAnswer;
    char *program = FindHelper(opener.program, &status);
    if (program == nullptr)
        return status;
    char *path_entry = nullptr;
    char **envp = HelperEnvironment(&path_entry);
    if (envp == nullptr) {
        std::free(program);
        return kOutOfMemory;
    }

    char *argv[4];
    int count = 0;
    argv[count++] = program;
    if (opener.fixed_argument != nullptr)
        argv[count++] = const_cast<char *>(opener.fixed_argument);
    argv[count++] = request.target->location;
    argv[count] = nullptr;
    HelperAnswer answer;
    status = RunHelper(argv, envp, request.directory, kVerdictBoundMilliseconds, nullptr, 0,
                       &answer);
    if (status == kAccepted)
        status = StatusFromAnswer(opener, answer);

    std::free(envp);
    std::free(path_entry);
    std::free(program);
    return status;
}

} // namespace

INT_PTR AskGio(const OpenRequest &request)
{
    return AskOpener(kGio, request);
}

INT_PTR AskXdgOpen(const OpenRequest &request)
{
    return AskOpener(kXdgOpen, request);
}

INT_PTR AskMacOpen(const OpenRequest &request)
{
    return AskOpener(kMacOpen, request);
}
