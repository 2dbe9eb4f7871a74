// macOS's routes: LaunchServices asked through open(1), after a web link
// has been offered to the session's BROWSER.
#include "posix/shell_routes.h"

#include "posix/browser_route.h"
#include "posix/desktop_opener.h"

extern const ShellRoute kShellRoutes[] = {AskBrowser, AskMacOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
