// The platform's own rules for files, chosen once for the build
// (platform_rules_linux.cpp or platform_rules_macos.cpp): which names make
// a file a document, and which files and folders the platform's shell
// would run although they are no program of the tool's.
#ifndef SHOPEN_POSIX_PLATFORM_RULES_H
#define SHOPEN_POSIX_PLATFORM_RULES_H

#include "posix/shell_api.h"

// Sets *document when the name at the end of `path` makes the file a
// document, whatever its mode and content. Returns kAccepted, or the
// status of the shortage that kept the name from being judged.
INT_PTR NameMakesDocument(const char *path, bool *document);

// True where the platform's shell runs any executable file whose name
// does not make it a document: such a file that is no program (no
// executable image, no "#!") must not be handed to it, and has no
// application instead.
bool ExecutableNonProgramIsRefused();

// True when the folder at `path` is an application the platform's shell
// launches (a macOS bundle): it takes parameters as a program does.
bool FolderIsApplication(const char *path);

#endif
