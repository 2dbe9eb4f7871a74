// Path helpers of the shell layer: joining, PATH look-ups, descriptor paths.
#include "posix/paths.h"

#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

char *JoinPath(const char *base, std::size_t base_length, const char *name)
{
    std::size_t name_length = std::strlen(name);
    char *path = static_cast<char *>(std::malloc(base_length + name_length + 2));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, base, base_length);
    path[base_length] = '/';
    std::memcpy(path + base_length + 1, name, name_length + 1);
    return path;
}

char *MakeAbsolute(const char *path)
{
    if (path[0] == '/')
        return strdup(path);
    char *current = getcwd(nullptr, 0);
    if (current == nullptr)
        return nullptr;
    char *absolute = JoinPath(current, std::strlen(current), path);
    int error = errno;
    std::free(current);
    errno = error;
    return absolute;
}

namespace {

bool IsExecutableFile(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
           access(path, X_OK) == 0;
}

// An unset PATH is searched as this; a relative or empty entry would make
// the search depend on the folder a program runs in.
const char kDefaultSearchPath[] = "/usr/bin:/bin";

const char *SearchPath()
{
    const char *search = std::getenv("PATH");
    return search != nullptr ? search : kDefaultSearchPath;
}

} // namespace

char *FindOnPath(const char *name, INT_PTR *status)
{
    const char *search = SearchPath();
    for (const char *entry = search;; ++entry) {
        const char *end = std::strchr(entry, ':');
        std::size_t length = end ? std::size_t(end - entry) : std::strlen(entry);
        if (length > 0) {
            char *candidate = JoinPath(entry, length, name);
            if (candidate == nullptr) {
                *status = kOutOfMemory;
                return nullptr;
            }
            if (IsExecutableFile(candidate)) {
                char *absolute = MakeAbsolute(candidate);
                int error = errno;
                std::free(candidate);
                if (absolute == nullptr)
                    *status = StatusFromErrno(error);
                return absolute;
            }
            std::free(candidate);
        }
        if (end == nullptr)
            break;
        entry = end;
    }
    *status = kFileNotFound;
    return nullptr;
}

char *AbsoluteSearchPathEntry()
{
    const char *search = SearchPath();
    std::size_t relative_entries = 0;
    for (const char *entry = search; *entry != '\0'; ++entry)
        if (*entry != '/' && *entry != ':' && (entry == search || entry[-1] == ':'))
            ++relative_entries;
    char *current = nullptr;
    if (relative_entries > 0) {
        current = getcwd(nullptr, 0);
        // A folder that is gone or cannot be named holds nothing to find:
        // its entries are dropped.
        if (current == nullptr && errno == ENOMEM)
            return nullptr;
    }
    std::size_t current_length = current ? std::strlen(current) : 0;
    // "PATH=", the entries and their separators, and the current
    // directory with a slash before each relative one.
    std::size_t room = 5 + std::strlen(search) + 1 + relative_entries * (current_length + 1);
    char *result = static_cast<char *>(std::malloc(room));
    if (result == nullptr) {
        std::free(current);
        return nullptr;
    }
    std::memcpy(result, "PATH=", 5);
    std::size_t out = 5;
    for (const char *part = search;;) {
        const char *end = std::strchr(part, ':');
        std::size_t length = end ? std::size_t(end - part) : std::strlen(part);
        bool relative = length > 0 && part[0] != '/';
        if (length > 0 && (!relative || current != nullptr)) {
            if (out > 5)
                result[out++] = ':';
            if (relative) {
                std::memcpy(result + out, current, current_length);
                out += current_length;
                result[out++] = '/';
            }
            std::memcpy(result + out, part, length);
            out += length;
        }
        if (end == nullptr)
            break;
        part = end + 1;
    }
    result[out] = '\0';
    std::free(current);
    return result;
}

bool NameHasExtension(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *dot = std::strrchr(name, '.');
    return dot != nullptr && dot != name && dot[1] != '\0';
}

bool DescriptorPath(int fd, char *buffer, std::size_t size)
{
#if defined(__linux__)
    // Linux resolves this link to the open file itself, even after the
    // name has been given to another file. It needs /proc, which is not
    // looked for here: that costs a launch as much again as the rest of
    // the tool, so the caller retries by name where the link is missing.
    int length = std::snprintf(buffer, size, "/proc/self/fd/%d", fd);
    return length > 0 && std::size_t(length) < size;
#else
    static_cast<void>(fd);
    static_cast<void>(buffer);
    static_cast<void>(size);
    return false;
#endif
}
