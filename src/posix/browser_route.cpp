// The BROWSER route: web links handed to the browsers the session names,
// which remote sessions point at a helper on the person's own machine.
#include "posix/browser_route.h"

#include "posix/browser_entry.h"
#include "posix/paths.h"
#include "posix/route_helper.h"
#include "posix/session_environment.h"
#include "posix/status.h"
#include "shell_status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace {

bool IsWebLink(const ResolvedTarget &target)
{
    return target.kind == kUrlTarget && (strncasecmp(target.location, "http:", 5) == 0 ||
                                         strncasecmp(target.location, "https:", 6) == 0);
}

// The words of one entry (`length` bytes, no ':' in them) made into a
// command and run. The program is the entry's own first word, found as an
// opener is.
RouteAnswer TryEntry(const char *entry, std::size_t length, const OpenRequest &request,
                     char *const envp[])
{
    bool short_of_memory = false;
    char **argv = BrowserEntryWords(entry, length, request.target->location, &short_of_memory);
    if (argv == nullptr)
        return short_of_memory ? Answered(kOutOfMemory) : kNotAnswered;
    RouteAnswer route = kNotAnswered;
    const char *name = argv[0];
    // A relative name is the caller's, like a relative PATH entry: the
    // program starts in the request's directory.
    char *absolute = name[0] != '/' && std::strchr(name, '/') ? MakeAbsolute(name) : nullptr;
    if (absolute == nullptr && name[0] != '/' && std::strchr(name, '/')) {
        FreeEntryWords(argv);
        return errno == ENOMEM ? Answered(kOutOfMemory) : kNotAnswered;
    }
    char *program = FindHelper(absolute != nullptr ? absolute : name, &route);
    std::free(absolute);
    if (program != nullptr) {
        std::free(argv[0]);
        argv[0] = program;
        ChildOutcome answer;
        ChildLaunch browser =
            DescribeLaunch(argv[0], argv, envp, request.directory, request.verdict_bound_ms);
        // A browser started directly runs on past the bound: that, or exit
        // 0, is its acceptance; any other end lets the next entry be tried.
        if (RunHelper(browser, &answer, &route))
            route = HelperSucceeded(answer) ? Answered(kAccepted) : kNotAnswered;
    }
    FreeEntryWords(argv);
    return route;
}

// Whether BROWSER is set and not empty and the request is an http: or
// https: URL (its scheme in any case).
bool BrowserApplies(const OpenRequest &request)
{
    const char *browser = std::getenv("BROWSER");
    return browser != nullptr && browser[0] != '\0' && IsWebLink(*request.target);
}

} // namespace

RouteAnswer AskBrowser(const OpenRequest &request)
{
    if (!BrowserApplies(request))
        return kNotAnswered;
    const char *browser = std::getenv("BROWSER");
    char *path_entry = nullptr;
    char **envp = WithSessionDisplay(HelperEnvironment(&path_entry), request);
    if (envp == nullptr) {
        std::free(path_entry);
        return Answered(kOutOfMemory);
    }

    // Entries are told apart before the URL goes in: its own ':' never
    // splits anything. A want of resources other than memory may be one
    // entry's alone (its arguments past the system's room): the next is
    // tried, and the shortage is the answer only where none accepts.
    RouteAnswer route = kNotAnswered;
    RouteAnswer shortage = kNotAnswered;
    const char *entry = browser;
    while (!route.answered) {
        const char *end = std::strchr(entry, ':');
        std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        route = TryEntry(entry, length, request, envp);
        if (route.answered && route.status == kOutOfResources) {
            shortage = route;
            route = kNotAnswered;
        }
        if (end == nullptr)
            break;
        entry = end + 1;
    }
    if (!route.answered)
        route = shortage;

    std::free(envp);
    std::free(path_entry);
    return route;
}
