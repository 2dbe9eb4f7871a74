// On WSL: the real Windows shell, through the Windows build of this tool.
#ifndef SHOPEN_POSIX_WINDOWS_SHELL_H
#define SHOPEN_POSIX_WINDOWS_SHELL_H

#include "posix/resolve_target.h"
#include "posix/shell_api.h"

// The Windows build's answer when it could not be asked at all (no
// wslpath, or the build would not start): the desktop openers stand in.
const INT_PTR kWindowsShellUnavailable = -1;

// The Windows build that travels with this executable, from malloc, when
// this is WSL with interop enabled: its binfmt_misc entry for Windows
// programs (WSLInterop, or WSLInterop-late) says "enabled", and
// lib/shopen/shopen.exe lies beside the folder of this executable's real
// path. Null otherwise.
char *FindWindowsBuild();

// Makes the request of the Windows shell through `build`: a file as its
// Windows path (wslpath -w), a URL as given, `parameters` as given, and
// `directory` (null for none) as its Windows path. Returns the shell's
// status, as the build reports it, or kWindowsShellUnavailable.
INT_PTR OpenWithWindowsShell(const char *build, const ResolvedTarget &target,
                             const char *parameters, const char *directory);

#endif
