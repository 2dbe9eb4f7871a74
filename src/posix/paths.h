// Path helpers of the shell layer. Every path they return is from malloc.
#ifndef SHOPEN_POSIX_PATHS_H
#define SHOPEN_POSIX_PATHS_H

#include "posix/shell_api.h"

#include <cstddef>

// base/name, or null when memory ran out.
char *JoinPath(const char *base, std::size_t base_length, const char *name);

// `path` joined onto the current directory unless it is absolute, with
// nothing resolved; null with errno set on failure.
char *MakeAbsolute(const char *path);

// `path` made absolute as MakeAbsolute does, except that where it holds a
// ".." its folder is resolved as the kernel resolves it (symbolic links
// followed, then ".." taken), so that the path names the same file for a
// program that takes ".." off by name. Null with errno set on failure.
char *PhysicalLocation(const char *path);

// Looks `name` up on PATH as execvp would, except that an empty entry is
// skipped rather than read as the current directory, and so is every
// relative one when `absolute_entries_only`. The result is absolute, so
// it still names the same file after a change of directory. Null with
// *status set when nothing is found or memory ran out.
char *FindOnPath(const char *name, bool absolute_entries_only, INT_PTR *status);

// The environment entry "NAME=VALUE" with the relative entries of VALUE,
// a list of folders when `list` (":" between them) or one folder, made
// absolute against the current directory and empty ones dropped; relative
// entries are dropped when the current directory is gone, so the value
// may come out empty. Null when memory ran out.
char *AbsoluteEnvironmentEntry(const char *name, const char *value, bool list);

// AbsoluteEnvironmentEntry of PATH, the rule FindOnPath follows; PATH
// unset is its default.
char *AbsoluteSearchPathEntry();

// Whether the last name of `path` has an extension: a dot, neither its
// first character (".profile" is a hidden name) nor its last ("name.").
bool NameHasExtension(const char *path);

#endif
