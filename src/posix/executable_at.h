// A program found at a fixed place from another file's folder: the
// library's helper beside the library, the Windows build beside the tool.
#ifndef SHOPEN_POSIX_EXECUTABLE_AT_H
#define SHOPEN_POSIX_EXECUTABLE_AT_H

// The file at `place` (relative) from the folder `file` lies in, resolved
// (no "..", no link), from malloc; null where nothing that may be
// executed is there.
char *ExecutableFromFolderOf(const char *file, const char *place);

#endif
