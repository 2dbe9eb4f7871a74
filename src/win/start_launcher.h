#ifndef SHOPEN_WIN_START_LAUNCHER_H
#define SHOPEN_WIN_START_LAUNCHER_H

// Runs the launcher on the runtime's narrow arguments, unless they could
// not carry the command line exactly: where the process's code page is not
// UTF-8 (Windows before 10 version 1903 ignores the manifest that asks for
// it), a character outside that code page would reach the shell as '?' or
// as a look-alike, and so name another file. Then no request is made, the
// line for a status without a row ("Unknown error") is written, and the
// result is 1.
int StartLauncher(int n, char **vector);

#endif
