// Telling a program from a document: by the file's name first, through the
// platform's rules, then by its content, from one descriptor.
#ifndef SHOPEN_POSIX_JUDGE_FILE_H
#define SHOPEN_POSIX_JUDGE_FILE_H

#include "posix/shell_api.h"

// A file judged to be a program, as it is to be started.
struct ProgramFile {
    // The file that was judged, open, so that the same file is started;
    // -1 where it could not be kept.
    int image;
    // It begins with "#!": its interpreter reads it by name.
    bool script;
};

// What a file was judged to be.
struct JudgedFile {
    bool program;
    ProgramFile file; // for a program
    // No program, but an executable file that the platform's shell would
    // run anyway (platform_rules.h): nothing may open it.
    bool refused;
};

// Judges the regular file at `path`. A program is a file that may be
// executed, whose name does not make it a document (asked only when
// `judge_name`), and that is an executable image or script or may be
// executed but not read; mode bits alone say nothing, as on filesystems
// where every file has them. Returns kAccepted with *judged filled in, or
// the failure status.
INT_PTR JudgeFile(const char *path, bool judge_name, JudgedFile *judged);

#endif
