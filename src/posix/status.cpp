// How system errors map onto the Windows shell's statuses.
#include "posix/status.h"

#include <cerrno>

INT_PTR StatusFromErrno(int error)
{
    switch (error) {
    // The Windows shell says "file not found" for any name it cannot
    // find, whether or not a folder on the way exists.
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENOMEM:
        return kOutOfMemory;
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return kOutOfResources;
    case ENOEXEC:
        return kBadFormat;
    case ETXTBSY:
        return kSharingViolation;
    default:
        return kUnknownFailure;
    }
}

bool IsShortage(int error)
{
    return error == ENOMEM || error == EAGAIN || error == EMFILE || error == ENFILE;
}

INT_PTR StatusFromShortage(int error)
{
    return error == ENOMEM ? kOutOfMemory : kOutOfResources;
}

INT_PTR StatusFromSpawnError(int error, bool script)
{
    switch (error) {
    case ENOENT:  // no loader or interpreter of that name
    case ENOTDIR: // a file on the interpreter's way
    case EISDIR:  // an interpreter that is a folder, on some systems
    case ELOOP:   // scripts that name each other
    case ENOEXEC: // no image, or an interpreter line naming nothing
#if defined(ELIBBAD)
    case ELIBBAD: // a corrupt loader
#endif
#if defined(EBADARCH)
    case EBADARCH: // Darwin: no slice for this machine (no Rosetta, or arm64 on Intel)
#endif
#if defined(EBADEXEC)
    case EBADEXEC: // Darwin: a damaged image
#endif
#if defined(EBADMACHO)
    case EBADMACHO: // Darwin: a malformed Mach-O
#endif
#if defined(ESHLIBVERS)
    case ESHLIBVERS: // Darwin: a library of the wrong version
#endif
        return kBadFormat;
    case E2BIG:
        // Arguments and environment past the room the system gives them:
        // a limit of the system's, as for every helper, whose next one
        // would be given the same.
        return kOutOfResources;
    case EACCES:
        // The file itself was found executable, so for a script it is the
        // interpreter that may not be run.
        return script ? kBadFormat : kAccessDenied;
    default:
        return StatusFromErrno(error);
    }
}
