// Linux's rules: a name judged by the desktop's MIME database, and a
// document offered to the Windows shell where this is WSL, then to GIO's
// opener, then to xdg-utils'.
#include "posix/platform_rules.h"

#include "posix/desktop_opener.h"
#include "posix/mime_types.h"
#include "posix/windows_shell.h"

bool NameMakesDocument(const char *path)
{
    return MimeTypesMakeDocument(path);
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

extern const ShellRoute kShellRoutes[] = {AskWindowsShell, AskGio, AskXdgOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
