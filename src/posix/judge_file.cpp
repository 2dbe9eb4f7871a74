// The judge: reads a file's first bytes from the descriptor it keeps, and
// asks the platform's rules about its name.
#include "posix/judge_file.h"

#include "posix/descriptor_policy.h"
#include "posix/platform_rules.h"
#include "posix/status.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsExecutableImage(const unsigned char *head, std::size_t length)
{
    if (length >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (length < 4)
        return false;
        // The executable formats are the host's, whichever rules the build has.
#if defined(__APPLE__)
    // Mach-O, 32 and 64 bits in either byte order, and universal binaries
    // with 32- and 64-bit offsets (FAT_MAGIC, FAT_MAGIC_64), in either.
    static const unsigned char kMagics[][4] = {{0xfe, 0xed, 0xfa, 0xce}, {0xce, 0xfa, 0xed, 0xfe},
                                               {0xfe, 0xed, 0xfa, 0xcf}, {0xcf, 0xfa, 0xed, 0xfe},
                                               {0xca, 0xfe, 0xba, 0xbe}, {0xbe, 0xba, 0xfe, 0xca},
                                               {0xca, 0xfe, 0xba, 0xbf}, {0xbf, 0xba, 0xfe, 0xca}};
#else
    static const unsigned char kMagics[][4] = {{0x7f, 'E', 'L', 'F'}};
#endif
    bool found = false;
    for (const unsigned char *magic : kMagics)
        found = found || std::memcmp(head, magic, 4) == 0;
    return found;
}

// Opens a regular file to judge it, without following it into a FIFO or
// a terminal; where it may be executed but not read, as a bare handle
// where the system has one. -1 with errno set when it cannot be opened.
int OpenToJudge(const char *path, bool *readable)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    *readable = fd >= 0;
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES)
        fd = open(path, O_PATH | O_CLOEXEC);
#endif
    // Kept to be started: above the standard streams, which a child's
    // /dev/null replaces.
    fd = KeepAboveStandardStreams(fd);
    return fd;
}

} // namespace

INT_PTR JudgeFile(const char *path, bool judge_name, JudgedFile *judged)
{
    judged->program = false;
    judged->file.image = -1;
    judged->file.script = false;
    judged->refused = false;
    if (access(path, X_OK) != 0)
        return kAccepted;
    bool readable = false;
    int fd = OpenToJudge(path, &readable);
    if (fd < 0) {
        if (errno != EACCES)
            return StatusFromErrno(errno);
        // No handle of it to be had: it is judged and started by name.
        judged->program = true;
    } else {
        struct stat info;
        bool executable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                          (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        bool program = executable;
        if (program && readable) {
            unsigned char head[4];
            ssize_t length = read(fd, head, sizeof head);
            if (length < 0) {
                int error = errno;
                close(fd);
                return StatusFromErrno(error);
            }
            program = IsExecutableImage(head, std::size_t(length));
            judged->file.script = program && length >= 2 && head[0] == '#' && head[1] == '!';
        }
        if (!program) {
            close(fd);
            // Mode bits alone make no program, here or in the shell asked.
            if (!executable || !ExecutableNonProgramIsRefused())
                return kAccepted;
            bool document = false;
            INT_PTR status = NameMakesDocument(path, &document);
            judged->refused = status == kAccepted && !document;
            return status;
        }
        judged->program = true;
        judged->file.image = fd;
    }
    // The name decides first, as the Windows shell's associations do; it is
    // asked last only because it costs more than the content.
    bool document = false;
    INT_PTR status = judge_name ? NameMakesDocument(path, &document) : kAccepted;
    if (document || status != kAccepted) {
        if (judged->file.image >= 0)
            close(judged->file.image);
        judged->file.image = -1;
        judged->file.script = false;
        judged->program = false;
    }
    return status;
}
