// Linux's rules: a name judged by the desktop's MIME database, and a
// document offered to the Windows shell where this is WSL; where no display
// answers, a web link to the session's BROWSER and nothing else anywhere;
// where one does, everything to GIO's opener, then to xdg-utils'.
#include "posix/platform_rules.h"

#include "posix/desktop_opener.h"
#include "posix/desktop_session.h"
#include "posix/mime_types.h"
#include "posix/windows_shell.h"

INT_PTR NameMakesDocument(const char *path, bool *document)
{
    return MimeTypesMakeDocument(path, document);
}

// The desktop openers open an executable text file in its editor.
bool ExecutableNonProgramIsRefused()
{
    return false;
}

bool FolderIsApplication(const char * /*path*/)
{
    return false;
}

extern const ShellRoute kShellRoutes[] = {AskWindowsShell, AskBrowserWithoutDesktop,
                                          RefuseWithoutDesktop, AskGio, AskXdgOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
