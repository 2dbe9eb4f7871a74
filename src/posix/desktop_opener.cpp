// The desktop openers as data, and how their verdicts map onto the shell's
// statuses.
#include "posix/desktop_opener.h"

#include "posix/route_helper.h"
#include "posix/split_parameters.h"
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
    const char *program;        // absolute, or looked up on PATH
    const char *fixed_argument; // before the location; null for none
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
    // The option that launches an application bundle, and the one that
    // passes it arguments; null for an opener that launches none.
    const char *application_option;
    const char *arguments_option;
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
const Opener kGio = {"gio", "open", kGioMeanings,
                     sizeof kGioMeanings / sizeof kGioMeanings[0], kNoAssociation,
                     nullptr, 0, nullptr, nullptr};
const Opener kXdgOpen = {"xdg-open", nullptr, kXdgOpenMeanings,
                         sizeof kXdgOpenMeanings / sizeof kXdgOpenMeanings[0], kNoAssociation,
                         nullptr, 0, nullptr, nullptr};
const Opener kMacOpen = {SHOPEN_MACOS_OPEN, nullptr, nullptr, 0, kUnknownFailure,
                         kMacOpenMessages, sizeof kMacOpenMessages / sizeof kMacOpenMessages[0],
                         "-a", "--args"};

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

INT_PTR StatusFromAnswer(const Opener &opener, const HelperAnswer &answer,
                         const char *message)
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
        for (std::size_t i = 0; message != nullptr && i < opener.message_count; ++i)
            if (MessageHolds(message, answer.length, opener.messages[i].text))
                return opener.messages[i].status;
        return opener.other_failure;
    case kChildKilled:
    case kChildStopped:
        break;
    }
    return kUnknownFailure;
}

// The opener's arguments, from malloc (null when memory ran out): the
// location; for an application, launched through the opener's option,
// with the parameters split as a program's are, into `words` (from
// malloc too).
char **OpenerArguments(const Opener &opener, char *program, const OpenRequest &request,
                       char **words)
{
    const char *parameters = request.parameters != nullptr ? request.parameters : "";
    std::size_t length = std::strlen(parameters);
    *words = static_cast<char *>(std::malloc(length + 1));
    char **argv = static_cast<char **>(std::malloc((length + 6) * sizeof(char *)));
    if (*words == nullptr || argv == nullptr) {
        std::free(*words);
        std::free(argv);
        *words = nullptr;
        return nullptr;
    }
    std::size_t count = 0;
    argv[count++] = program;
    if (opener.fixed_argument != nullptr)
        argv[count++] = const_cast<char *>(opener.fixed_argument);
    bool application = request.target->kind == kApplicationTarget &&
                       opener.application_option != nullptr;
    if (application)
        argv[count++] = const_cast<char *>(opener.application_option);
    argv[count++] = request.target->location;
    if (application) {
        std::size_t split = SplitParameters(parameters, *words, argv + count + 1);
        if (split > 0) {
            argv[count] = const_cast<char *>(opener.arguments_option);
            count += split + 1;
        }
    }
    argv[count] = nullptr;
    return argv;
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
    char *words = nullptr;
    char **argv = OpenerArguments(opener, program, request, &words);
    char *message = nullptr;
    if (argv != nullptr && opener.messages != nullptr)
        message = static_cast<char *>(std::malloc(kMessageCapacity));
    if (argv == nullptr || (opener.messages != nullptr && message == nullptr)) {
        status = kOutOfMemory;
    } else {
        HelperAnswer answer;
        ChildLaunch helper =
            HelperLaunch(argv, envp, request.directory, kVerdictBoundMilliseconds);
        if (message != nullptr) {
            helper.collected = kChildErrors;
            helper.output = message;
            helper.capacity = kMessageCapacity;
        }
        status = RunHelper(helper, &answer);
        if (status == kAccepted)
            status = StatusFromAnswer(opener, answer, message);
    }

    std::free(message);
    std::free(argv);
    std::free(words);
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
