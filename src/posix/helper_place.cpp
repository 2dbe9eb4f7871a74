// Where the library's helper program lies. Built twice: for the shared
// library (SHOPEN_HELPER_BESIDE_LIBRARY), which finds it beside its own
// file, and for the static one, which has no file of its own and looks
// beside the program it is linked into, then at the places it was built
// for (SHOPEN_HELPER_INSTALLED, a list of absolute paths).
#include "posix/helper_place.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#if defined(SHOPEN_HELPER_BESIDE_LIBRARY)
#include <dlfcn.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

// `folder_of`'s folder joined with `place`, made absolute and resolved,
// from malloc; null where nothing that may be executed is there.
char *ExecutableAt(const char *folder_of, const char *place)
{
    const char *slash = std::strrchr(folder_of, '/');
    std::size_t folder = slash != nullptr ? std::size_t(slash - folder_of) : 0;
    std::size_t place_size = std::strlen(place) + 1;
    char *joined = static_cast<char *>(std::malloc(folder + 1 + place_size));
    if (joined == nullptr)
        return nullptr;
    std::memcpy(joined, folder_of, folder);
    joined[folder] = '/';
    std::memcpy(joined + folder + 1, place, place_size);
    char *real = realpath(joined, nullptr);
    std::free(joined);
    struct stat info;
    if (real != nullptr &&
        (stat(real, &info) != 0 || !S_ISREG(info.st_mode) || access(real, X_OK) != 0)) {
        std::free(real);
        real = nullptr;
    }
    return real;
}

#if defined(SHOPEN_HELPER_BESIDE_LIBRARY)

// The library's own file, as the loader opened it; one loaded by a
// relative name is found from the host's folder now.
char *LibraryFile()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&FindRequestHelper), &info) == 0 ||
        info.dli_fname == nullptr)
        return nullptr;
    return realpath(info.dli_fname, nullptr);
}

#else

// The program's own file.
char *ProgramFile()
{
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    char *path = static_cast<char *>(std::malloc(size));
    if (path == nullptr || _NSGetExecutablePath(path, &size) != 0) {
        std::free(path);
        return nullptr;
    }
    char *real = realpath(path, nullptr);
    std::free(path);
    return real;
#else
    return realpath("/proc/self/exe", nullptr);
#endif
}

const char *const kInstalledHelpers[] = {SHOPEN_HELPER_INSTALLED};

#endif

} // namespace

char *FindRequestHelper()
{
#if defined(SHOPEN_HELPER_BESIDE_LIBRARY)
    char *library = LibraryFile();
    if (library == nullptr)
        return nullptr;
    char *helper = ExecutableAt(library, SHOPEN_REQUEST_HELPER);
    std::free(library);
    return helper;
#else
    char *program = ProgramFile();
    char *helper =
        program != nullptr ? ExecutableAt(program, "../lib/" SHOPEN_REQUEST_HELPER) : nullptr;
    std::free(program);
    for (const char *installed : kInstalledHelpers) {
        if (helper != nullptr)
            break;
        helper = ExecutableAt(installed, SHOPEN_REQUEST_HELPER);
    }
    return helper;
#endif
}
