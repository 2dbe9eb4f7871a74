// The launcher, the portable core every build runs.
#ifndef SHOPEN_LAUNCHER_H
#define SHOPEN_LAUNCHER_H

// Makes one "open" request of the shell from the command line and returns
// the exit status: 0 when the shell accepted it, 1 otherwise.
int RunLauncher(int n, char **vector);

#endif
