// The project's own stand-in for the Windows shell's "open" verb.
//
// It keeps the contract the launcher relies on: a status above 32 when the
// request was handed on, otherwise one of the shell's failure codes. It
// never waits for what it starts.
#include "shell_api.h"

#include "spawn_detached.h"
#include "split_parameters.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values the Windows shell returns for the same outcomes.
const INT_PTR kAccepted = 42;
const INT_PTR kOutOfResources = 0;
const INT_PTR kFileNotFound = 2;
const INT_PTR kPathNotFound = 3;
const INT_PTR kAccessDenied = 5;
const INT_PTR kOutOfMemory = 8;
const INT_PTR kBadFormat = 11;
const INT_PTR kSharingViolation = 26;
const INT_PTR kNoAssociation = 31;
// Any failure the shell has no code for; it has no row in the table.
const INT_PTR kUnmappedFailure = 1;

INT_PTR StatusFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENOMEM:
        return kOutOfMemory;
    case EAGAIN:
        return kOutOfResources;
    case ENOEXEC:
        return kBadFormat;
    case ETXTBSY:
        return kSharingViolation;
    default:
        return kUnmappedFailure;
    }
}

// A scheme of two or more characters, so that "c:file" stays a file name.
bool IsUrl(const char *target)
{
    const char *p = target;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
        return false;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
           (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return *p == ':' && p - target >= 2;
}

// Returns base/name in memory from malloc, or null when there is none.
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

bool IsExecutableFile(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
           access(path, X_OK) == 0;
}

// Looks `name` up as an executable on PATH, as execvp would. Returns a path
// from malloc, or null with *status set.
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
            if (IsExecutableFile(candidate))
                return candidate;
            std::free(candidate);
        }
        if (end == nullptr)
            break;
        entry = end;
    }
    *status = kFileNotFound;
    return nullptr;
}

// A missing file is "file not found"; a missing folder on its way is
// "path not found", as the Windows shell tells them apart.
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

// The launched program and the opener both start elsewhere, so a relative
// path must not depend on the current directory.
char *MakeAbsolute(const char *path)
{
    if (path[0] == '/')
        return strdup(path);
    char *current = getcwd(nullptr, 0);
    if (current == nullptr)
        return nullptr;
    char *absolute = JoinPath(current, std::strlen(current), path);
    std::free(current);
    return absolute;
}

INT_PTR SpawnStatus(const char *path, char *const argv[], const char *directory)
{
    int error = SpawnDetached(path, argv, directory);
    return error == 0 ? kAccepted : StatusFromErrno(error);
}

INT_PTR StartProgram(const char *program, const char *parameters,
                     const char *directory)
{
    if (parameters == nullptr)
        parameters = "";
    std::size_t length = std::strlen(parameters);
    char *buffer = static_cast<char *>(std::malloc(length + 1));
    char **argv = static_cast<char **>(std::malloc((length + 2) * sizeof(char *)));
    INT_PTR status = kOutOfMemory;
    if (buffer != nullptr && argv != nullptr) {
        argv[0] = const_cast<char *>(program);
        std::size_t count = SplitParameters(parameters, buffer, argv + 1);
        argv[count + 1] = nullptr;
        status = SpawnStatus(program, argv, directory);
    }
    std::free(argv);
    std::free(buffer);
    return status;
}

// Documents, folders and URLs go to the desktop's own opener, which picks
// the application the user associated with them.
INT_PTR OpenWithDesktop(const char *target, const char *directory)
{
#if defined(__APPLE__)
    const char *open = "/usr/bin/open";
    if (!IsExecutableFile(open))
        return kNoAssociation;
    char *argv[] = {const_cast<char *>(open), const_cast<char *>(target),
                    nullptr};
    return SpawnStatus(open, argv, directory);
#else
    INT_PTR status = kNoAssociation;
    if (char *opener = FindOnPath("xdg-open", &status)) {
        char *argv[] = {opener, const_cast<char *>(target), nullptr};
        status = SpawnStatus(opener, argv, directory);
        std::free(opener);
        return status;
    }
    if (status == kOutOfMemory)
        return status;
    if (char *opener = FindOnPath("gio", &status)) {
        char verb[] = "open";
        char *argv[] = {opener, verb, const_cast<char *>(target), nullptr};
        status = SpawnStatus(opener, argv, directory);
        std::free(opener);
        return status;
    }
    return status == kOutOfMemory ? status : kNoAssociation;
#endif
}

INT_PTR CheckDirectory(const char *directory)
{
    struct stat info;
    if (stat(directory, &info) != 0)
        return errno == ENOENT ? kPathNotFound : StatusFromErrno(errno);
    return S_ISDIR(info.st_mode) ? kAccepted : kPathNotFound;
}

INT_PTR OpenTarget(const char *target, const char *parameters,
                   const char *directory)
{
    if (IsUrl(target))
        return OpenWithDesktop(target, directory);

    char *path = nullptr;
    if (target[0] == '/' || directory == nullptr)
        path = strdup(target);
    else
        path = JoinPath(directory, std::strlen(directory), target);
    if (path == nullptr)
        return kOutOfMemory;

    INT_PTR status = kAccepted;
    struct stat info;
    if (stat(path, &info) != 0) {
        int error = errno;
        if (error == ENOENT && std::strchr(target, '/') == nullptr) {
            std::free(path);
            path = FindOnPath(target, &status);
            if (path == nullptr)
                return status;
            stat(path, &info);
        } else {
            status = error == ENOENT ? StatusForMissing(path)
                                     : StatusFromErrno(error);
            std::free(path);
            return status;
        }
    }

    char *absolute = MakeAbsolute(path);
    bool program = S_ISREG(info.st_mode) && access(path, X_OK) == 0;
    std::free(path);
    if (absolute == nullptr)
        return StatusFromErrno(errno);

    if (program)
        status = StartProgram(absolute, parameters, directory);
    else
        status = OpenWithDesktop(absolute, directory);
    std::free(absolute);
    return status;
}

INT_PTR Open(LPCSTR verb, LPCSTR target, LPCSTR parameters, LPCSTR directory)
{
    if (verb != nullptr && std::strcmp(verb, "open") != 0)
        return kNoAssociation;
    if (target == nullptr || target[0] == '\0')
        return kFileNotFound;
    // The Windows shell reads an empty folder as "no folder given".
    if (directory != nullptr && directory[0] == '\0')
        directory = nullptr;
    if (directory != nullptr) {
        INT_PTR status = CheckDirectory(directory);
        if (status != kAccepted)
            return status;
    }
    return OpenTarget(target, parameters, directory);
}

} // namespace

HINSTANCE ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile,
                        LPCSTR lpParameters, LPCSTR lpDirectory, INT /*nShowCmd*/)
{
    INT_PTR status = Open(lpOperation, lpFile, lpParameters, lpDirectory);
    // Whatever was started has its default signals already; from here on a
    // reader that has gone must make the caller's write fail, not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    // The Windows shell returns its status in a handle; so does this one.
    return reinterpret_cast<HINSTANCE>(status); // NOLINT(performance-no-int-to-ptr)
}
