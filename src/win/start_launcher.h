// What every Windows entry does before and around the launcher.
#ifndef SHOPEN_WIN_START_LAUNCHER_H
#define SHOPEN_WIN_START_LAUNCHER_H

// First, when SHOPEN_STARTED_SIGN is "1" (the WSL route started it), gives
// the started sign of started_sign.h on standard error, and waits, within
// that header's bound, for the route to write it back on standard input;
// without it (the route gave up and closed that input, or the bound
// passed) no request is made, nothing is written, and the result is 1.
// With it, the standard handles are made non-inheritable, so that no
// program the shell starts holds the route's streams.
//
// Then restricts the DLL search of the process to the system folder, so
// that no DLL planted beside the tool or in the current folder is loaded
// by the shell while it carries out the request (on a Windows without
// SetDefaultDllDirectories, the current folder alone is left out).
//
// Then runs the launcher on the runtime's narrow arguments, unless they
// could not carry exactly the operands the request uses (the target, the
// parameters and the directory; never the program's own path or a later
// operand, which no request sees). The wide arguments are the same
// command line split by the same runtime: an unpaired UTF-16 surrogate
// would reach the shell as U+FFFD, and where the process's code page is
// not UTF-8 (Windows before 10 version 1903 ignores the manifest that asks
// for it) a character outside that code page would reach it as '?' or as
// a look-alike; either names another file. Then no request is made, the
// line for a status without a row ("Unknown error") is written, and the
// result is 1.
//
// The request is made on this thread in a single-threaded COM apartment,
// as the shell asks of its callers for the extensions it may start; a
// failure to enter one does not stop the request.
int StartLauncher(int n, char **vector, int wide_n, wchar_t **wide_vector);

#endif
