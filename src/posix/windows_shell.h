// On WSL: the real Windows shell, through the Windows build of this tool.
#ifndef SHOPEN_POSIX_WINDOWS_SHELL_H
#define SHOPEN_POSIX_WINDOWS_SHELL_H

#include "posix/shell_route.h"

// The route, where this is WSL and interop can answer (wsl_interop.h) and
// lib/shopen/shopen.exe lies beside the folder of this executable's real
// path: the request made of the Windows shell through that build, started
// through the interpreter WSL's interop entry names, a file as its Windows
// path (wslpath -w), a URL as given, the parameters as given and the
// directory as its Windows path. The build starts in a folder whose
// Windows form is itself: a Windows drive where one is mounted
// (windows_drive.h), with the caller's folder as the directory when none
// was given; else the caller's folder; where the caller's folder has no
// such form it is not passed, and the build starts from the drive or "/".
// The build has 10 s to give its started sign (shell_status.h), and is
// then awaited as long as it takes. Answers the shell's status as the
// build reports it, or the status of a shortage; does not answer where
// the route is not there or could not be asked: wslpath failing, hanging
// or killed; a name without a faithful Windows form (windows_names.h);
// parameters that are no valid UTF-8; no sign in time (what was started
// is ended); or an answer that is not the build's own (no sign, an exit
// other than 0, or 1 without one line of the failure table). Interrupted
// while the build runs, it ends the build before the interrupt ends this
// process.
RouteAnswer AskWindowsShell(const OpenRequest &request);

#endif
