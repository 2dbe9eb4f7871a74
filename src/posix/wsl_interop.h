// Whether WSL's interop can run a Windows program for this process now.
#ifndef SHOPEN_POSIX_WSL_INTEROP_H
#define SHOPEN_POSIX_WSL_INTEROP_H

#include "posix/shell_api.h"

// The interpreter WSL registered for Windows programs (its /init), which
// the route starts itself, so that no other handler of Windows programs
// registered after it (Wine's) answers in its place.
struct InteropInterpreter {
    char path[256];
    bool preserves_argv0; // flag P: it takes the program's own argv[0] too
};

// Whether (*can_answer) the three things interop needs are there: its
// binfmt_misc entry for Windows programs (WSLInterop-late or WSLInterop)
// says "enabled" and names an interpreter that takes the program by its
// path (*interpreter), a path trusted only where this process shares the
// mount namespace and root of process 1, under which WSL registered it
// (their mount tables are the same); /etc/wsl.conf does not turn interop off; and, on
// WSL2, the interop server /init would ask takes connections: the socket
// WSL_INTEROP names or, where that is unset or names nothing,
// /run/WSL/<pid>_interop of this process or its nearest ancestor that has
// one (a full backlog takes none). Without them /init stalls or fails and
// no Windows program runs. WSL1 (its kernel release holds "Microsoft", or
// /dev/lxss is there) reaches Windows over its own bus, and the socket is
// not asked for.
//
// Returns kAccepted with *can_answer set, or the status of the system's
// shortage that kept /etc/wsl.conf from being read.
INT_PTR InteropCanAnswer(InteropInterpreter *interpreter, bool *can_answer);

#endif
