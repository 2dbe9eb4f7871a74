// Where the library's helper program lies. Built twice: for the shared
// library (SHOPEN_HELPER_BESIDE_LIBRARY), which finds it beside its own
// file, and for the static one, which has no file of its own and looks
// beside the program it is linked into, then at the places it was built
// for (SHOPEN_HELPER_INSTALLED, a list of absolute paths).
#include "posix/helper_place.h"

#include "posix/executable_at.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#if defined(SHOPEN_HELPER_BESIDE_LIBRARY)
#include <dlfcn.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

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
    char *helper = ExecutableFromFolderOf(library, SHOPEN_REQUEST_HELPER);
    std::free(library);
    return helper;
#else
    char *program = ProgramFile();
    char *helper = program != nullptr
                       ? ExecutableFromFolderOf(program, "../lib/" SHOPEN_REQUEST_HELPER)
                       : nullptr;
    std::free(program);
    for (const char *installed : kInstalledHelpers) {
        if (helper != nullptr)
            break;
        helper = ExecutableFromFolderOf(installed, SHOPEN_REQUEST_HELPER);
    }
    return helper;
#endif
}
