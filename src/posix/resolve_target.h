// What a target names, decided as the Windows shell decides it.
#ifndef SHOPEN_POSIX_RESOLVE_TARGET_H
#define SHOPEN_POSIX_RESOLVE_TARGET_H

#include "posix/judge_file.h"
#include "posix/shell_api.h"

enum TargetKind {
    kProgramTarget,     // started directly
    kDocumentTarget,    // any other existing file, folder or device: the opener's
    kUrlTarget,         // not a file, but shaped like a URL: the opener's
    kApplicationTarget, // a folder the platform's shell launches, with parameters
    kRefusedTarget,     // an executable non-program the shell would run: no application
};

struct ResolvedTarget {
    TargetKind kind;
    // From malloc: the absolute path of a file, or the URL as given.
    char *location;
    ProgramFile program; // for a program target
};

// Resolves a non-empty `target` against `directory` (null for none).
// Returns kAccepted with *resolved filled in, or the failure status.
INT_PTR ResolveTarget(const char *target, const char *directory, ResolvedTarget *resolved);

// The local path a file: URL names (file:/path, file:///path or
// file://localhost/path), percent-decoded, up to its query or fragment.
// Another host's file cannot be reached from here. False when `url` is no
// such URL; else true with *status, and *path from malloc when accepted.
bool PathFromFileUrl(const char *url, char **path, INT_PTR *status);

// Frees what ResolveTarget filled in.
void ReleaseTarget(ResolvedTarget *resolved);

#endif
