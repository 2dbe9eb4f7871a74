// The project's own stand-in for the Windows shell's "open" verb.
//
// It keeps the contract the launcher relies on: a status above 32 when the
// request was taken, otherwise one of the shell's failure codes. A program
// is started and never waited for; a document, folder or URL goes to the
// platform's routes (the desktop's openers; on WSL first the real Windows
// shell), whose verdict is the request's.
#include "posix/shell_api.h"

#include "posix/paths.h"
#include "posix/resolve_target.h"
#include "posix/route_helper.h"
#include "posix/shell_routes.h"
#include "posix/child_launch.h"
#include "posix/descriptor_policy.h"
#include "posix/split_parameters.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Not every system's <unistd.h> declares it (macOS does not).
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// How many times a program started by name is judged, when its start
// fails: the name may have gone to another file and back meanwhile, which
// the file's own status shows, though not always on a busy machine (its
// clock may not tick between two changes). One more judgement follows a
// last failure while the name was elsewhere, and starts nothing: what the
// name holds is opened, so that no bound turns into a refusal. A failure
// each time while the name held the program is the program's own.
const int kJudgements = 3;

// Starts the program that was judged, with the caller's own environment,
// and leaves it: through its open descriptor where the system can, so
// that a name given to another file meanwhile changes nothing. A script
// is started by the name that was judged, since its interpreter opens it
// by that name. When a start by name fails, *failed_by_name is set, and
// *moved too where the name may have held another file meanwhile.
INT_PTR StartProgram(const ResolvedTarget &target, const char *parameters, StartFolder directory,
                     bool *failed_by_name, bool *moved)
{
    *failed_by_name = false;
    *moved = false;
    if (parameters == nullptr)
        parameters = "";

    std::size_t length = std::strlen(parameters);
    char *buffer = static_cast<char *>(std::malloc(length + 1));
    char **argv = static_cast<char **>(std::malloc((length + 2) * sizeof(char *)));
    INT_PTR status = kOutOfMemory;
    if (buffer != nullptr && argv != nullptr) {
        argv[0] = target.location;
        std::size_t count = SplitParameters(parameters, buffer, argv + 1);
        argv[count + 1] = nullptr;
        ChildLaunch launch = DescribeLaunch(target.location, argv, environ, directory, kNotAwaited);
        launch.image = target.program.script ? -1 : target.program.image;
        launch.judged = target.program.image;
        ChildOutcome outcome;
        int error = LaunchChild(launch, &outcome);
        status = error == 0 ? kAccepted : StatusFromSpawnError(error, target.program.script);
        *failed_by_name =
            error != 0 && !IsShortage(error) && (target.program.script || outcome.by_name);
        *moved = *failed_by_name && outcome.by_name;
    }
    std::free(argv);
    std::free(buffer);
    return status;
}

// A document, folder or URL: offered to the platform's routes in turn,
// until one answers.
INT_PTR OfferToRoutes(const ResolvedTarget &resolved, const char *parameters, StartFolder directory,
                      int verdict_bound_ms)
{
    OpenRequest request = {&resolved, parameters, directory, verdict_bound_ms};
    RouteAnswer answer = AskInTurn(kShellRoutes, kShellRouteCount, request);
    return answer.answered ? answer.status : kNoAssociation;
}

// A directory must be a folder that can be entered; the Windows shell says
// "file not found" of one that is missing or no folder. The folder checked
// is held in *held (-1 where it cannot be), so that children start in it
// and in no folder made at its name since.
INT_PTR CheckDirectory(const char *directory, int *held)
{
    *held = -1;
    struct stat info;
    if (stat(directory, &info) != 0)
        return StatusFromErrno(errno);
    if (!S_ISDIR(info.st_mode))
        return kFileNotFound;
    if (access(directory, X_OK) != 0)
        return StatusFromErrno(errno);
#if defined(O_PATH)
    *held = KeepAboveStandardStreams(open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
#else
    *held = KeepAboveStandardStreams(open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#endif
    if (*held < 0 && IsShortage(errno))
        return StatusFromShortage(errno);
    // Removed since it was looked at.
    if (*held < 0 && (errno == ENOENT || errno == ENOTDIR))
        return kFileNotFound;
    return kAccepted;
}

// Whether the folder checked is no longer at the directory's name: removed,
// or another in its place. Where it could not be held, a child started by
// its name then cannot have started in it, and the spawn's failure to
// enter it looks like a failure of the program's own.
bool DirectoryGone(const char *directory, int held)
{
    struct stat now;
    struct stat checked;
    if (stat(directory, &now) != 0)
        return true;
    return held >= 0 && fstat(held, &checked) == 0 &&
           (now.st_dev != checked.st_dev || now.st_ino != checked.st_ino);
}

INT_PTR Open(LPCSTR verb, LPCSTR target, LPCSTR parameters, LPCSTR directory, int verdict_bound_ms)
{
    if (verb != nullptr && std::strcmp(verb, "open") != 0)
        return kNoAssociation;
    if (target == nullptr || target[0] == '\0')
        return kFileNotFound;
    // The Windows shell reads an empty folder as "no folder given".
    if (directory != nullptr && directory[0] == '\0')
        directory = nullptr;
    int held = -1;
    if (directory != nullptr) {
        INT_PTR status = CheckDirectory(directory, &held);
        if (status != kAccepted)
            return status;
    }

    StartFolder start_in = {directory, held};
    ResolvedTarget resolved;
    INT_PTR status = kAccepted;
    bool judge_again = true;
    for (int judgement = 0; judgement <= kJudgements && judge_again; ++judgement) {
        bool last = judgement == kJudgements;
        status = ResolveTarget(target, directory, &resolved);
        if (status != kAccepted)
            break;
        // The last judgement starts nothing: a program there is opened.
        if (last && resolved.kind == kProgramTarget)
            resolved.kind = kDocumentTarget;
        bool failed_by_name = false;
        bool moved = false;
        if (resolved.kind == kProgramTarget)
            status = StartProgram(resolved, parameters, start_in, &failed_by_name, &moved);
        else if (resolved.kind == kRefusedTarget)
            status = kNoAssociation;
        else
            status = OfferToRoutes(resolved, parameters, start_in, verdict_bound_ms);
        ReleaseTarget(&resolved);
        // Only a failure while the name was elsewhere leads to the last
        // judgement.
        judge_again = moved || (failed_by_name && judgement + 1 < kJudgements);
    }
    // A directory removed since it was checked is a missing directory,
    // whatever its removal made of the start.
    if (status != kAccepted && status != kOutOfMemory && status != kOutOfResources &&
        directory != nullptr && DirectoryGone(directory, held))
        status = kFileNotFound;
    if (held >= 0)
        close(held);
    return status;
}

// The Windows shell returns its status in a handle; so does this one.
HINSTANCE AsHandle(INT_PTR status)
{
    return reinterpret_cast<HINSTANCE>(status); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

HINSTANCE ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT /*nShowCmd*/)
{
    return AsHandle(
        Open(lpOperation, lpFile, lpParameters, lpDirectory, kVerdictBoundMilliseconds));
}

HINSTANCE ShellExecuteWithBound(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                LPCSTR lpDirectory, int verdict_bound_ms)
{
    return AsHandle(Open(lpOperation, lpFile, lpParameters, lpDirectory, verdict_bound_ms));
}
