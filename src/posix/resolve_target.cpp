#include "posix/resolve_target.h"

#include "posix/paths.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme of two or more characters, so that "c:file" stays a file name.
bool IsUrlShaped(const char *target)
{
    const char *p = target;
    if (!IsLetter(*p))
        return false;
    while (IsLetter(*p) || (*p >= '0' && *p <= '9') || *p == '+' ||
           *p == '-' || *p == '.')
        ++p;
    return *p == ':' && p - target >= 2;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char kFileScheme[] = "file://";
const std::size_t kFileSchemeLength = sizeof kFileScheme - 1;

// The local path a file:// URL names, percent-decoded, up to its query or
// fragment. Another host's file cannot be reached from here.
INT_PTR PathFromFileUrl(const char *url, char **path)
{
    const char *authority = url + kFileSchemeLength;
    const char *start = std::strchr(authority, '/');
    std::size_t authority_length =
        start ? std::size_t(start - authority) : std::strlen(authority);
    if (authority_length != 0 &&
        !(authority_length == 9 && strncasecmp(authority, "localhost", 9) == 0))
        return kPathNotFound;
    if (start == nullptr)
        return kFileNotFound;

    std::size_t length = std::strcspn(start, "?#");
    char *decoded = static_cast<char *>(std::malloc(length + 1));
    if (decoded == nullptr)
        return kOutOfMemory;
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        int high = in + 2 < length && start[in] == '%' ? HexDigit(start[in + 1]) : -1;
        int low = high >= 0 ? HexDigit(start[in + 2]) : -1;
        if (low < 0) {
            // Not an escape: the byte stands for itself.
            decoded[out++] = start[in];
            continue;
        }
        if (high == 0 && low == 0) {
            // No file name holds a NUL.
            std::free(decoded);
            return kFileNotFound;
        }
        decoded[out++] = static_cast<char>(high * 16 + low);
        in += 2;
    }
    decoded[out] = '\0';
    *path = decoded;
    return kAccepted;
}

bool IsExecutableImage(const unsigned char *head, std::size_t length)
{
    if (length >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (length < 4)
        return false;
#if defined(__APPLE__)
    // Mach-O, 32 and 64 bits in either byte order, and universal binaries.
    static const unsigned char kMagics[][4] = {
        {0xfe, 0xed, 0xfa, 0xce}, {0xce, 0xfa, 0xed, 0xfe},
        {0xfe, 0xed, 0xfa, 0xcf}, {0xcf, 0xfa, 0xed, 0xfe},
        {0xca, 0xfe, 0xba, 0xbe}, {0xbe, 0xba, 0xfe, 0xca}};
#else
    static const unsigned char kMagics[][4] = {{0x7f, 'E', 'L', 'F'}};
#endif
    bool found = false;
    for (const unsigned char *magic : kMagics)
        found = found || std::memcmp(head, magic, 4) == 0;
    return found;
}

// A program is a regular file that may be executed and is an executable
// image or script, or one that may be executed but not read; mode bits
// alone say nothing, as on filesystems where every file has them.
INT_PTR ClassifyFile(const char *path, const struct stat &info, TargetKind *kind)
{
    *kind = kDocumentTarget;
    if (!S_ISREG(info.st_mode) || access(path, X_OK) != 0)
        return kAccepted;
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES)
            return StatusFromErrno(errno);
        *kind = kProgramTarget;
        return kAccepted;
    }
    unsigned char head[4];
    ssize_t length = read(fd, head, sizeof head);
    int error = errno;
    close(fd);
    if (length < 0)
        return StatusFromErrno(error);
    if (IsExecutableImage(head, std::size_t(length)))
        *kind = kProgramTarget;
    return kAccepted;
}

// Resolves `path` if it names an existing file; `path` is always freed.
INT_PTR ResolveExisting(char *path, ResolvedTarget *resolved)
{
    struct stat info;
    if (stat(path, &info) != 0) {
        INT_PTR status = errno == ENOENT ? StatusForMissing(path) : StatusFromErrno(errno);
        std::free(path);
        return status;
    }
    INT_PTR status = ClassifyFile(path, info, &resolved->kind);
    // What runs or opens it starts elsewhere: the path must not depend on
    // the current directory.
    char *absolute = status == kAccepted ? MakeAbsolute(path) : nullptr;
    if (status == kAccepted && absolute == nullptr)
        status = StatusFromErrno(errno);
    std::free(path);
    resolved->location = absolute;
    return status;
}

} // namespace

INT_PTR ResolveTarget(const char *target, const char *directory,
                      ResolvedTarget *resolved)
{
    if (strncasecmp(target, kFileScheme, kFileSchemeLength) == 0) {
        char *path = nullptr;
        INT_PTR status = PathFromFileUrl(target, &path);
        return status == kAccepted ? ResolveExisting(path, resolved) : status;
    }

    // A relative name is looked for in the directory, then where the
    // caller is, as the Windows shell looks; the first failure is the one
    // reported.
    INT_PTR first_failure = kAccepted;
    bool relative = target[0] != '/';
    for (int attempt = directory != nullptr && relative ? 0 : 1; attempt < 2; ++attempt) {
        char *path = attempt == 0 ? JoinPath(directory, std::strlen(directory), target)
                                  : strdup(target);
        if (path == nullptr)
            return kOutOfMemory;
        INT_PTR status = ResolveExisting(path, resolved);
        if (status == kAccepted || status == kOutOfMemory)
            return status;
        if (first_failure == kAccepted)
            first_failure = status;
    }

    // Only what is no file is taken for a URL.
    if (IsUrlShaped(target)) {
        resolved->kind = kUrlTarget;
        resolved->location = strdup(target);
        if (resolved->location == nullptr)
            return kOutOfMemory;
        return kAccepted;
    }

    if (std::strchr(target, '/') == nullptr) {
        INT_PTR status = kFileNotFound;
        char *path = FindOnPath(target, &status);
        if (path != nullptr)
            return ResolveExisting(path, resolved);
        if (status == kOutOfMemory)
            return status;
    }
    return first_failure;
}
