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
    char *current = nullptr;
    // Room for "PATH=", each entry with the current directory before it,
    // and the separators.
    std::size_t entries = 1;
    for (const char *p = search; *p != '\0'; ++p)
        entries += *p == ':';
    std::size_t room = 5 + std::strlen(search) + 1;
    if (std::strchr(search, ':') != nullptr || search[0] != '/') {
        current = getcwd(nullptr, 0);
        if (current == nullptr)
            return nullptr;
        room += entries * (std::strlen(current) + 1);
    }
    char *entry = static_cast<char *>(std::malloc(room));
    if (entry == nullptr) {
        std::free(current);
        return nullptr;
    }
    std::memcpy(entry, "PATH=", 5);
    std::size_t out = 5;
    for (const char *part = search;;) {
        const char *end = std::strchr(part, ':');
        std::size_t length = end ? std::size_t(end - part) : std::strlen(part);
        if (length > 0) {
            if (out > 5)
                entry[out++] = ':';
            if (part[0] != '/' && current != nullptr) {
                std::size_t current_length = std::strlen(current);
                std::memcpy(entry + out, current, current_length);
                out += current_length;
                entry[out++] = '/';
            }
            std::memcpy(entry + out, part, length);
            out += length;
        }
        if (end == nullptr)
            break;
        part = end + 1;
    }
    entry[out] = '\0';
    std::free(current);
    return entry;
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
