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

// Whether a component of `path` is "..".
bool HasParentComponent(const char *path)
{
    for (const char *part = path; (part = std::strstr(part, "..")) != nullptr; part += 2)
        if ((part == path || part[-1] == '/') && (part[2] == '/' || part[2] == '\0'))
            return true;
    return false;
}

} // namespace

char *PhysicalLocation(const char *path)
{
    if (!HasParentComponent(path))
        return MakeAbsolute(path);
    const char *slash = std::strrchr(path, '/');
    const char *last = slash != nullptr ? slash + 1 : path;
    // A path that ends in a folder of its own is resolved whole.
    if (slash == nullptr || *last == '\0' || std::strcmp(last, ".") == 0 ||
        std::strcmp(last, "..") == 0)
        return realpath(path, nullptr);
    std::size_t folder_length = slash == path ? 1 : std::size_t(slash - path);
    char *folder = strndup(path, folder_length);
    if (folder == nullptr)
        return nullptr;
    char *real = realpath(folder, nullptr);
    int error = errno;
    std::free(folder);
    if (real == nullptr) {
        errno = error;
        return nullptr;
    }
    std::size_t real_length = std::strlen(real);
    // The root is "/" alone: no second slash after it.
    char *physical = JoinPath(real, real_length == 1 ? 0 : real_length, last);
    error = errno;
    std::free(real);
    errno = error;
    return physical;
}

namespace {

bool IsExecutableFile(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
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

char *FindOnPath(const char *name, bool absolute_entries_only, INT_PTR *status)
{
    const char *search = SearchPath();
    for (const char *entry = search;; ++entry) {
        const char *end = std::strchr(entry, ':');
        std::size_t length = end ? std::size_t(end - entry) : std::strlen(entry);
        if (length > 0 && (entry[0] == '/' || !absolute_entries_only)) {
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

char *AbsoluteEnvironmentEntry(const char *name, const char *value, bool list)
{
    char separator = list ? ':' : '\0';
    std::size_t relative_entries = 0;
    for (const char *entry = value; *entry != '\0'; ++entry)
        if (*entry != '/' && *entry != separator && (entry == value || entry[-1] == separator))
            ++relative_entries;
    char *current = nullptr;
    if (relative_entries > 0) {
        current = getcwd(nullptr, 0);
        // A folder that is gone or cannot be named holds nothing to find:
        // its entries are dropped.
        if (current == nullptr && errno == ENOMEM)
            return nullptr;
    }
    std::size_t name_length = std::strlen(name);
    std::size_t current_length = current ? std::strlen(current) : 0;
    // "NAME=", the entries and their separators, and the current
    // directory with a slash before each relative one.
    std::size_t room =
        name_length + 1 + std::strlen(value) + 1 + relative_entries * (current_length + 1);
    char *result = static_cast<char *>(std::malloc(room));
    if (result == nullptr) {
        std::free(current);
        return nullptr;
    }
    std::memcpy(result, name, name_length);
    result[name_length] = '=';
    std::size_t start = name_length + 1;
    std::size_t out = start;
    for (const char *part = value;;) {
        const char *end = list ? std::strchr(part, ':') : nullptr;
        std::size_t length = end ? std::size_t(end - part) : std::strlen(part);
        bool relative = length > 0 && part[0] != '/';
        if (length > 0 && (!relative || current != nullptr)) {
            if (out > start)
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

char *AbsoluteSearchPathEntry()
{
    return AbsoluteEnvironmentEntry("PATH", SearchPath(), true);
}

bool NameHasExtension(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *dot = std::strrchr(name, '.');
    return dot != nullptr && dot != name && dot[1] != '\0';
}
