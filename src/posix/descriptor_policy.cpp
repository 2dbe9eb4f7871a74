// The descriptor policy of every child launch, in one place: the tool's
// own descriptors above the standard streams, and the system differences
// of keeping the caller's descriptors from a child.
#include "posix/descriptor_policy.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

int KeepAboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

namespace {

// Linux 5.11 and later mark a range of descriptors in one call, in the
// calling process's own table, which costs less than listing them.
bool MarkRangeCloseOnExec(unsigned first)
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    return syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#else
    static_cast<void>(first);
    return false;
#endif
}

} // namespace

bool CloseOnExecAboveStandardStreams()
{
    return MarkRangeCloseOnExec(STDERR_FILENO + 1);
}

#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)

// macOS closes, in the spawn itself, every descriptor the file actions do
// not name, and leaves the caller's own as they are.
void KeepDescriptorsFromChild()
{
}

short SpawnDescriptorFlags()
{
    return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

#else

namespace {

void MarkCloseOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace

// Whatever the caller left open beyond the standard three must not reach
// the launched program, or it could hold the caller's pipes open for as
// long as it runs. Where the child can mark them itself (a range above
// every descriptor is a probe that changes nothing), nothing is done
// here.
void KeepDescriptorsFromChild()
{
    if (MarkRangeCloseOnExec(~0U))
        return;
    DIR *listing = opendir("/dev/fd");
    if (listing != nullptr) {
        int own = dirfd(listing);
        while (struct dirent *entry = readdir(listing)) {
            char *end = nullptr;
            long fd = std::strtol(entry->d_name, &end, 10);
            if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own &&
                fd <= INT_MAX)
                MarkCloseOnExec(static_cast<int>(fd));
        }
        closedir(listing);
        return;
    }
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        MarkCloseOnExec(fd);
}

short SpawnDescriptorFlags()
{
    return 0;
}

#endif
