// On WSL: the real Windows shell, through the Windows build of this tool.
#ifndef SHOPEN_POSIX_WINDOWS_SHELL_H
#define SHOPEN_POSIX_WINDOWS_SHELL_H

#include "posix/shell_route.h"

// The route, where this is WSL and interop can answer (wsl_interop.h) and
// lib/shopen/shopen.exe lies beside the folder of this executable's real
// path: the request made of the Windows shell through that build, a file
// as its Windows path (wslpath -w), a URL as given, the parameters as
// given and the directory as its Windows path. Where a Windows drive is
// mounted (windows_drive.h) the build starts from it, with the caller's
// folder as the directory when none was given. Returns the shell's status
// as the build reports it, or kRouteDidNotAnswer where the route is not
// there or could not be asked: wslpath failing, hanging or killed; a name
// that is no valid UTF-8 or has a component ending in a dot or a space;
// or an answer that is not the build's own (an exit other than 0, or 1
// without one line of the failure table). Interrupted while the build
// runs, it ends the build before the interrupt ends this process.
INT_PTR AskWindowsShell(const OpenRequest &request);

#endif
