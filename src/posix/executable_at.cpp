// A program found at a fixed place from another file's folder.
#include "posix/executable_at.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

char *ExecutableFromFolderOf(const char *file, const char *place)
{
    const char *slash = std::strrchr(file, '/');
    std::size_t folder = slash != nullptr ? std::size_t(slash - file) : 0;
    std::size_t place_size = std::strlen(place) + 1;
    char *joined = static_cast<char *>(std::malloc(folder + 1 + place_size));
    if (joined == nullptr)
        return nullptr;
    std::memcpy(joined, file, folder);
    joined[folder] = '/';
    std::memcpy(joined + folder + 1, place, place_size);
    // Named without the "..", for what it is started as.
    char *real = realpath(joined, nullptr);
    std::free(joined);
    struct stat info;
    // The kernel would not start one that may not be executed.
    if (real != nullptr &&
        (stat(real, &info) != 0 || !S_ISREG(info.st_mode) || access(real, X_OK) != 0)) {
        std::free(real);
        real = nullptr;
    }
    return real;
}
