// The project's own stand-in for the Windows shell's "open" verb.
//
// It keeps the contract the launcher relies on: a status above 32 when the
// request was taken, otherwise one of the shell's failure codes. A program
// is started and never waited for; a document, folder or URL goes to the
// desktop's opener, whose verdict is the request's.
#include "posix/shell_api.h"

#include "posix/desktop_opener.h"
#include "posix/resolve_target.h"
#include "posix/spawn_detached.h"
#include "posix/split_parameters.h"
#include "posix/status.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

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
        int error = SpawnDetached(program, argv, directory);
        // The program exists, so what is missing is its interpreter or
        // loader: the image cannot be run.
        status = error == 0        ? kAccepted
                 : error == ENOENT ? kBadFormat
                                   : StatusFromErrno(error);
    }
    std::free(argv);
    std::free(buffer);
    return status;
}

INT_PTR CheckDirectory(const char *directory)
{
    struct stat info;
    if (stat(directory, &info) != 0)
        return errno == ENOENT ? kPathNotFound : StatusFromErrno(errno);
    return S_ISDIR(info.st_mode) ? kAccepted : kPathNotFound;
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

    ResolvedTarget resolved = {kDocumentTarget, nullptr};
    INT_PTR status = ResolveTarget(target, directory, &resolved);
    if (status != kAccepted)
        return status;
    if (resolved.kind == kProgramTarget)
        status = StartProgram(resolved.location, parameters, directory);
    else
        status = OpenWithDesktop(resolved.location, directory);
    std::free(resolved.location);
    return status;
}

} // namespace

HINSTANCE ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile,
                        LPCSTR lpParameters, LPCSTR lpDirectory, INT /*nShowCmd*/)
{
    // A reader that has gone must make the launcher's write fail, not kill
    // it. Whatever is started gets every signal back at its default.
    std::signal(SIGPIPE, SIG_IGN);
    INT_PTR status = Open(lpOperation, lpFile, lpParameters, lpDirectory);
    // The Windows shell returns its status in a handle; so does this one.
    return reinterpret_cast<HINSTANCE>(status); // NOLINT(performance-no-int-to-ptr)
}
