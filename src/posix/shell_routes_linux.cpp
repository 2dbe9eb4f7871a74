// Linux's routes: a document offered to the Windows shell where this is
// WSL; where no display answers, a web link to the session's BROWSER and
// nothing else anywhere; where one does, everything to GIO's opener, then
// to xdg-utils'.
#include "posix/shell_routes.h"

#include "posix/desktop_opener.h"
#include "posix/desktop_session.h"
#include "posix/windows_shell.h"

extern const ShellRoute kShellRoutes[] = {AskWindowsShell, AskBrowserWithoutDesktop,
                                          RefuseWithoutDesktop, AskGio, AskXdgOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
