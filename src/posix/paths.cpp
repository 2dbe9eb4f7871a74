#include "posix/paths.h"

#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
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

} // namespace

char *FindOnPath(const char *name, INT_PTR *status)
{
    const char *search = std::getenv("PATH");
    if (search == nullptr)
        search = "/usr/bin:/bin";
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

INT_PTR StatusForMissing(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return kFileNotFound;
    std::size_t length = slash == path ? 1 : std::size_t(slash - path);
    char *parent = static_cast<char *>(std::malloc(length + 1));
    if (parent == nullptr)
        return kOutOfMemory;
    std::memcpy(parent, path, length);
    parent[length] = '\0';
    struct stat info;
    bool parent_exists = stat(parent, &info) == 0;
    std::free(parent);
    return parent_exists ? kFileNotFound : kPathNotFound;
}
