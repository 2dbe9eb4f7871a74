// The BROWSER route: web links handed to the browsers the session names,
// which remote sessions point at a helper on the person's own machine.
#include "posix/browser_route.h"

#include "posix/ascii.h"
#include "posix/paths.h"
#include "posix/route_helper.h"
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

// The `length` bytes of `word` with each "%s" made `url` and each "%%" a
// '%'; any other '%' stays. Sets *holds_url where a "%s" was there. Null
// when memory ran out.
char *ExpandWord(const char *word, std::size_t length, const char *url, bool *holds_url)
{
    std::size_t url_length = std::strlen(url);
    std::size_t size = 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (word[i] == '%' && i + 1 < length && word[i + 1] == 's') {
            size += url_length;
            ++i;
        } else {
            ++size;
        }
    }
    char *expanded = static_cast<char *>(std::malloc(size));
    if (expanded == nullptr)
        return nullptr;
    char *out = expanded;
    for (std::size_t i = 0; i < length; ++i) {
        char next = i + 1 < length ? word[i + 1] : '\0';
        if (word[i] == '%' && next == 's') {
            std::memcpy(out, url, url_length);
            out += url_length;
            *holds_url = true;
            ++i;
        } else if (word[i] == '%' && next == '%') {
            *out++ = '%';
            ++i;
        } else {
            *out++ = word[i];
        }
    }
    *out = '\0';
    return expanded;
}

// A browser started directly runs on past the bound: that, or exit 0, is
// its acceptance. Any other end says this entry could not show the link.
bool BrowserAccepted(const HelperAnswer &answer)
{
    return answer.fate == kChildRunning ||
           (answer.fate == kChildExited && answer.exit_code == 0);
}

// The words of one entry (`length` bytes, no ':' in them) made into a
// command and run. The URL only ever fills an argument: the program is the
// entry's own first word, so no link can choose what runs.
RouteAnswer TryEntry(const char *entry, std::size_t length, const OpenRequest &request,
                     char *const envp[])
{
    std::size_t words = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (!IsBlank(entry[i]) && (i == 0 || IsBlank(entry[i - 1])))
            ++words;
    if (words == 0)
        return kNotAnswered;
    // Each word, the URL appended, and the end.
    char **argv = static_cast<char **>(std::calloc(words + 2, sizeof(char *)));
    if (argv == nullptr)
        return Answered(kOutOfMemory);

    const char *url = request.target->location;
    bool complete = true; // every word made so far
    RouteAnswer route = kNotAnswered;
    bool holds_url = false;
    std::size_t count = 0;
    std::size_t i = 0;
    while (complete) {
        while (i < length && IsBlank(entry[i]))
            ++i;
        if (i == length)
            break;
        std::size_t start = i;
        while (i < length && !IsBlank(entry[i]))
            ++i;
        if (count == 0) {
            char *name = strndup(entry + start, i - start);
            // A relative name is the caller's, like a relative PATH entry:
            // the program starts in the request's directory.
            char *absolute = name != nullptr && name[0] != '/' && std::strchr(name, '/')
                                 ? MakeAbsolute(name)
                                 : name;
            if (absolute == nullptr) {
                if (name == nullptr || errno == ENOMEM)
                    route = Answered(kOutOfMemory);
                complete = false;
                std::free(name);
                break;
            }
            argv[0] = FindHelper(absolute, &route);
            if (absolute != name)
                std::free(absolute);
            std::free(name);
            if (argv[0] == nullptr) {
                complete = false;
                break;
            }
        } else {
            argv[count] = ExpandWord(entry + start, i - start, url, &holds_url);
            if (argv[count] == nullptr) {
                route = Answered(kOutOfMemory);
                complete = false;
                break;
            }
        }
        ++count;
    }
    if (complete && !holds_url) {
        argv[count] = strdup(url);
        if (argv[count] == nullptr) {
            route = Answered(kOutOfMemory);
            complete = false;
        } else {
            ++count;
        }
    }
    if (complete) {
        HelperAnswer answer;
        ChildLaunch browser =
            HelperLaunch(argv, envp, request.directory, request.verdict_bound_ms);
        if (RunHelper(browser, &answer, &route))
            route = BrowserAccepted(answer) ? Answered(kAccepted) : kNotAnswered;
    }

    for (std::size_t j = 0; j < count; ++j)
        std::free(argv[j]);
    std::free(argv);
    return route;
}

} // namespace

bool BrowserApplies(const OpenRequest &request)
{
    const char *browser = std::getenv("BROWSER");
    return browser != nullptr && browser[0] != '\0' && IsWebLink(*request.target);
}

RouteAnswer AskBrowser(const OpenRequest &request)
{
    if (!BrowserApplies(request))
        return kNotAnswered;
    const char *browser = std::getenv("BROWSER");
    char *path_entry = nullptr;
    char **envp = HelperEnvironment(&path_entry);
    if (envp == nullptr)
        return Answered(kOutOfMemory);

    // Entries are told apart before the URL goes in: its own ':' never
    // splits anything. A want of resources other than memory may be one
    // entry's alone (its arguments past the system's room): the next is
    // tried, and the shortage is the answer only where none accepts.
    RouteAnswer route = kNotAnswered;
    RouteAnswer shortage = kNotAnswered;
    const char *entry = browser;
    while (!route.answered) {
        const char *end = std::strchr(entry, ':');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry)
                                            : std::strlen(entry);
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
