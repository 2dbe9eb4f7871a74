// macOS's rules: a web link offered to the session's BROWSER, and every
// document to LaunchServices through open(1).
#include "posix/platform_rules.h"

#include "posix/browser_route.h"
#include "posix/desktop_opener.h"
#include "posix/mime_types.h"

INT_PTR NameMakesDocument(const char *path, bool *document)
{
    return MimeTypesMakeDocument(path, document);
}

extern const ShellRoute kShellRoutes[] = {AskBrowser, AskMacOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
