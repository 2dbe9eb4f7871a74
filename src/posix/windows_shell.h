// On WSL: the real Windows shell, through the Windows build of this tool.
#ifndef SHOPEN_POSIX_WINDOWS_SHELL_H
#define SHOPEN_POSIX_WINDOWS_SHELL_H

#include "posix/shell_route.h"

// The route, where this is WSL with interop enabled (its binfmt_misc entry
// for Windows programs, WSLInterop or WSLInterop-late, says "enabled") and
// lib/shopen/shopen.exe lies beside the folder of this executable's real
// path: the request made of the Windows shell through that build, a file
// as its Windows path (wslpath -w), a URL as given, the parameters as
// given and the directory as its Windows path. Returns the shell's status
// as the build reports it, or kRouteDidNotAnswer where the route is not
// there or could not be asked.
INT_PTR AskWindowsShell(const OpenRequest &request);

#endif
