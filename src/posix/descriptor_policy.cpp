// The descriptor policy of every spawn, in one place: the system
// differences of keeping the caller's descriptors from a child.
#include "posix/descriptor_policy.h"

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

// Linux 5.11 and later mark every descriptor in one call, which costs less
// than listing them.
bool MarkAllCloseOnExec()
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    return syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#else
    return false;
#endif
}

} // namespace

// Whatever the caller left open beyond the standard three must not reach
// the launched program, or it could hold the caller's pipes open for as
// long as it runs.
void KeepDescriptorsFromChild()
{
    if (MarkAllCloseOnExec())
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
