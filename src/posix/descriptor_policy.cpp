// The descriptor policy of every child launch, in one place: the tool's
// own descriptors above the standard streams, and the system differences
// of keeping the caller's descriptors from a child, which are kept from it
// in the child's own table, never by changing the caller's.
#include "posix/descriptor_policy.h"

#include <cerrno>
#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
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

#if defined(__linux__)

namespace {

// What is done to each descriptor of the calling process's own table.
enum DescriptorChange { kMarkCloseOnExec, kClose };

void Change(int fd, DescriptorChange change)
{
    if (change == kClose)
        syscall(SYS_close, fd);
    else
        syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

// Linux 5.9 closes a range of descriptors in one call, and 5.11 marks
// one, in the calling process's own table; a filter may refuse either.
bool ChangeRange(unsigned first, unsigned last, DescriptorChange change)
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    unsigned flags = change == kClose ? 0U : unsigned(CLOSE_RANGE_CLOEXEC);
    return syscall(SYS_close_range, first, last, flags) == 0;
#else
    static_cast<void>(first);
    static_cast<void>(last);
    static_cast<void>(change);
    return false;
#endif
}

// The kernel's record of one entry of a folder (getdents64).
struct FolderEntry {
    unsigned long long inode; // cppcheck-suppress unusedStructMember ; the kernel's layout
    long long offset;         // cppcheck-suppress unusedStructMember ; the kernel's layout
    unsigned short length;
    unsigned char type; // cppcheck-suppress unusedStructMember ; the kernel's layout
    char name[1];
};
static_assert(offsetof(FolderEntry, name) == 19, "the kernel's layout");

// The descriptor a name of /proc/self/fd stands for, or -1.
int DescriptorNamed(const char *name)
{
    long fd = 0;
    if (*name == '\0')
        return -1;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || fd > INT_MAX / 10)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

// Changes each descriptor from `first` on but `kept` that /proc lists for
// this process. A listing that closes is read again from its start until
// it finds nothing more to close, since closing may move what is still
// to be read. False where /proc cannot be listed.
bool ChangeListed(int first, int kept, DescriptorChange change)
{
    int listing = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing < 0)
        return false;
    alignas(FolderEntry) char buffer[2048];
    bool again = true;
    bool listed = true;
    while (again && listed) {
        again = false;
        long got;
        while ((got = syscall(SYS_getdents64, listing, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const FolderEntry *entry = reinterpret_cast<const FolderEntry *>(buffer + at);
                at += entry->length;
                int fd = DescriptorNamed(entry->name);
                if (fd < first || fd == kept || fd == listing)
                    continue;
                Change(fd, change);
                again = change == kClose;
            }
        }
        listed = got == 0;
        if (again && listed)
            listed = syscall(SYS_lseek, listing, 0L, SEEK_SET) == 0;
    }
    syscall(SYS_close, listing);
    return listed;
}

// Without /proc: every descriptor the limit lets this process have. One
// opened before the limit was lowered below it stays as it is.
void ChangeBelowLimit(int first, int kept, DescriptorChange change)
{
    unsigned long long limit[2] = {}; // the kernel's rlimit64: the current limit, the most
    long top = INT_MAX;
    if (syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, limit) == 0 &&
        limit[0] < static_cast<unsigned long long>(INT_MAX))
        top = static_cast<long>(limit[0]);
    for (long fd = first; fd < top; ++fd)
        if (fd != kept)
            Change(static_cast<int>(fd), change);
}

void ChangeEveryDescriptor(int first, int kept, DescriptorChange change)
{
    bool done = kept < first
                    ? ChangeRange(unsigned(first), ~0U, change)
                    : (kept == first || ChangeRange(unsigned(first), unsigned(kept) - 1, change)) &&
                          ChangeRange(unsigned(kept) + 1, ~0U, change);
    if (!done && !ChangeListed(first, kept, change))
        ChangeBelowLimit(first, kept, change);
}

} // namespace

void CloseOnExecAboveStandardStreams()
{
    ChangeEveryDescriptor(STDERR_FILENO + 1, -1, kMarkCloseOnExec);
}

void CloseEveryDescriptorBut(int kept)
{
    ChangeEveryDescriptor(0, kept, kClose);
}

#endif

#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)

// macOS closes, in the spawn itself, every descriptor the file actions do
// not name, and leaves the caller's own as they are.
short SpawnDescriptorFlags()
{
    return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

#else

short SpawnDescriptorFlags()
{
    return 0;
}

#endif
