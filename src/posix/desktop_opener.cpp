// The desktop openers as data, and how their verdicts map onto the shell's
// statuses.
#include "posix/desktop_opener.h"

#include "posix/opener_arguments.h"
#include "posix/route_helper.h"
#include "posix/session_environment.h"
#include "posix/status.h"

#include <cstdlib>
#include <cstring>

// The open(1) the Mac's rules ask; a test build names a stand-in.
#if !defined(SHOPEN_MACOS_OPEN)
#define SHOPEN_MACOS_OPEN "/usr/bin/open"
#endif

namespace {

// More than any message an opener gives, with the path in it.
const std::size_t kMessageCapacity = 8192;

// How long open(1) has to answer. Without -W it exits as soon as
// LaunchServices has answered, which a first launch that Gatekeeper checks
// may take seconds over: only a hung open is still running after this, and
// it is ended.
const int kMacOpenBoundMilliseconds = 30000;

struct ExitMeaning {
    int code;
    INT_PTR status;
};

// A text an opener's failure message holds, and what it means.
struct MessageMeaning {
    const char *text;
    INT_PTR status;
};

struct Opener {
    const char *program; // absolute, or looked up on PATH
    const OpenerWords *words;
    // How long its verdict is waited for: the request's bound (the
    // tool's own is this one) unless it is ended at the bound. An opener
    // that still runs then either is running the application itself
    // (xdg-open may), which accepts the request, or, ended at the bound,
    // is hung: its request failed for no reason it gave.
    int bound_ms;
    bool owned_to_its_end;
    // Exit codes with a meaning of their own.
    const ExitMeaning *meanings;
    std::size_t meaning_count;
    // What every other failing exit means.
    INT_PTR other_failure;
    // For an opener that says why it failed on standard error only: the
    // texts looked for there, first match first, before `other_failure`.
    // Null: its standard error is not read.
    const MessageMeaning *messages;
    std::size_t message_count;
};

const ExitMeaning kGioMeanings[] = {{1, kUnknownFailure}};
const ExitMeaning kXdgOpenMeanings[] = {{1, kUnknownFailure}, {2, kFileNotFound}};

// open(1) exits 1 for every failure and tells LaunchServices' reason on
// standard error, in words that change between releases: "The file /x
// does not exist.", "LSOpenURLsWithRole() failed with error -10814 for
// the file /x.", "_LSOpenURLsWithCompletionHandler() failed with error -54
// for the file /x.", "No application knows how to open URL x: (Error
// Domain=NSOSStatusErrorDomain Code=-10814 ...)". LaunchServices' codes
// are matched where they are printed, the words only where none is.
// Older releases say "does not exist." of a URL whose scheme no
// application claims too: for a URL that is no association
// (OpenerStatus).
// clang-format off
const MessageMeaning kMacOpenMessages[] = {
    {"error -10814", kNoAssociation}, // kLSApplicationNotFoundErr
    {"Code=-10814", kNoAssociation},
    {"error -54", kAccessDenied}, // permErr
    {"Code=-54", kAccessDenied},
    {"error -5000", kAccessDenied}, // afpAccessDenied
    {"Code=-5000", kAccessDenied},
    {"No application knows how to open", kNoAssociation},
    {"does not exist.", kFileNotFound},
};

// gio first: it answers at once on every GIO desktop and reads the same
// associations. xdg-open knows every other desktop's own opener.
const Opener kGio = {"gio", &kGioWords, kVerdictBoundMilliseconds, false, kGioMeanings,
                     sizeof kGioMeanings / sizeof kGioMeanings[0], kNoAssociation,
                     nullptr, 0};
const Opener kXdgOpen = {"xdg-open", &kXdgOpenWords, kVerdictBoundMilliseconds, false,
                         kXdgOpenMeanings,
                         sizeof kXdgOpenMeanings / sizeof kXdgOpenMeanings[0], kNoAssociation,
                         nullptr, 0};
const Opener kMacOpen = {SHOPEN_MACOS_OPEN, &kMacOpenWords, kMacOpenBoundMilliseconds, true,
                         nullptr, 0, kUnknownFailure,
                         kMacOpenMessages, sizeof kMacOpenMessages / sizeof kMacOpenMessages[0]};
// clang-format on

// Whether `text` is in the message as a whole: not followed by a digit,
// so that "error -54" is not "error -5400".
bool MessageHolds(const char *message, std::size_t length, const char *text)
{
    std::size_t text_length = std::strlen(text);
    for (std::size_t at = 0; at + text_length <= length; ++at) {
        if (std::memcmp(message + at, text, text_length) != 0)
            continue;
        std::size_t next = at + text_length;
        if (next == length || message[next] < '0' || message[next] > '9')
            return true;
    }
    return false;
}

INT_PTR OpenerStatus(const Opener &opener, const OpenRequest &request, const ChildOutcome &answer,
                     const char *message)
{
    switch (answer.fate) {
    case kChildRunning:
        return opener.owned_to_its_end ? kUnknownFailure : kAccepted;
    case kChildExited:
        if (answer.exit_code == 0)
            return kAccepted;
        for (std::size_t i = 0; i < opener.meaning_count; ++i)
            if (opener.meanings[i].code == answer.exit_code)
                return opener.meanings[i].status;
        for (std::size_t i = 0; message != nullptr && i < opener.message_count; ++i)
            if (MessageHolds(message, answer.length, opener.messages[i].text)) {
                // No file has a URL's name: it is the scheme that is
                // missing its application.
                if (opener.messages[i].status == kFileNotFound &&
                    request.target->kind == kUrlTarget)
                    return kNoAssociation;
                return opener.messages[i].status;
            }
        return opener.other_failure;
    case kChildKilled:
    case kChildStopped:
        break;
    }
    return kUnknownFailure;
}

RouteAnswer AskOpener(const Opener &opener, const OpenRequest &request)
{
    RouteAnswer route = kNotAnswered;
    char *program = FindHelper(opener.program, &route);
    if (program == nullptr)
        return route;
    char *path_entry = nullptr;
    char **envp = WithSessionDisplay(HelperEnvironment(&path_entry), request);
    if (envp == nullptr) {
        std::free(path_entry);
        std::free(program);
        return Answered(kOutOfMemory);
    }
    char *words = nullptr;
    char **argv = OpenerArguments(*opener.words, program, request, &words);
    char *message = nullptr;
    if (argv != nullptr && opener.messages != nullptr)
        message = static_cast<char *>(std::malloc(kMessageCapacity));
    if (argv == nullptr || (opener.messages != nullptr && message == nullptr)) {
        route = Answered(kOutOfMemory);
    } else {
        ChildOutcome answer;
        // open(1) is given its own bound, for LaunchServices to answer in;
        // the desktop's openers the request's.
        int bound = opener.owned_to_its_end ? opener.bound_ms : request.verdict_bound_ms;
        ChildLaunch helper = DescribeLaunch(argv[0], argv, envp, request.directory, bound);
        helper.owned_to_its_end = opener.owned_to_its_end;
        if (message != nullptr) {
            helper.collected = kChildErrors;
            helper.output = message;
            helper.capacity = kMessageCapacity;
        }
        if (RunHelper(helper, &answer, &route))
            route = Answered(OpenerStatus(opener, request, answer, message));
    }

    std::free(message);
    std::free(argv);
    std::free(words);
    std::free(envp);
    std::free(path_entry);
    std::free(program);
    return route;
}

} // namespace

RouteAnswer AskGio(const OpenRequest &request)
{
    return AskOpener(kGio, request);
}

RouteAnswer AskXdgOpen(const OpenRequest &request)
{
    return AskOpener(kXdgOpen, request);
}

RouteAnswer AskMacOpen(const OpenRequest &request)
{
    return AskOpener(kMacOpen, request);
}
