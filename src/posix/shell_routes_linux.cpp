// Linux's routes: a document offered to the Windows shell where this is
// WSL; then, by whether a display answers (asked once): without one, a web
// link to the session's BROWSER and nothing else anywhere; with one,
// everything to GIO's opener, then to xdg-utils'.
#include "posix/shell_routes.h"

#include "posix/browser_route.h"
#include "posix/desktop_opener.h"
#include "posix/desktop_session.h"
#include "posix/windows_shell.h"

namespace {

const ShellRoute kWithoutDisplay[] = {AskBrowser};
const ShellRoute kOnDesktop[] = {AskGio, AskXdgOpen};

RouteAnswer AskForTheSession(const OpenRequest &request)
{
    return AskBySession(request, kWithoutDisplay,
                        sizeof kWithoutDisplay / sizeof kWithoutDisplay[0], kOnDesktop,
                        sizeof kOnDesktop / sizeof kOnDesktop[0]);
}

} // namespace

extern const ShellRoute kShellRoutes[] = {AskWindowsShell, AskForTheSession};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
