// The resolver: finds the file or URL a target names, and has the judge
// tell a program from a document.
#include "posix/resolve_target.h"

#include "posix/ascii.h"
#include "posix/judge_file.h"
#include "posix/paths.h"
#include "posix/platform_rules.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scheme of two or more characters, so that "c:file" stays a file name.
bool IsUrlShaped(const char *target)
{
    const char *p = target;
    if (!IsLetter(*p))
        return false;
    while (IsLetter(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.')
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

} // namespace

bool PathFromFileUrl(const char *url, char **path, INT_PTR *status)
{
    if (strncasecmp(url, "file:/", 6) != 0)
        return false;
    const char *start = url + 5;
    if (start[1] == '/') {
        const char *authority = start + 2;
        start = std::strchr(authority, '/');
        std::size_t authority_length =
            start ? std::size_t(start - authority) : std::strlen(authority);
        if (authority_length != 0 &&
            !(authority_length == 9 && strncasecmp(authority, "localhost", 9) == 0)) {
            *status = kPathNotFound;
            return true;
        }
        if (start == nullptr) {
            *status = kFileNotFound;
            return true;
        }
    }

    std::size_t length = std::strcspn(start, "?#");
    char *decoded = static_cast<char *>(std::malloc(length + 1));
    if (decoded == nullptr) {
        *status = kOutOfMemory;
        return true;
    }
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
            *status = kFileNotFound;
            return true;
        }
        decoded[out++] = static_cast<char>(high * 16 + low);
        in += 2;
    }
    decoded[out] = '\0';
    *path = decoded;
    *status = kAccepted;
    return true;
}

namespace {

// Resolves `path` if it names an existing file; `path` is always freed.
// A file found on PATH was asked for as a program, so its name does not
// judge it.
INT_PTR ResolveExisting(char *path, bool judge_name, ResolvedTarget *resolved)
{
    resolved->program.image = -1;
    resolved->program.script = false;
    struct stat info;
    if (stat(path, &info) != 0) {
        INT_PTR status = StatusFromErrno(errno);
        std::free(path);
        return status;
    }
    resolved->kind = kDocumentTarget;
    INT_PTR status = kAccepted;
    if (S_ISREG(info.st_mode)) {
        JudgedFile judged;
        status = JudgeFile(path, judge_name, &judged);
        if (status == kAccepted && judged.program) {
            resolved->kind = kProgramTarget;
            resolved->program = judged.file;
        } else if (status == kAccepted && judged.refused) {
            resolved->kind = kRefusedTarget;
        }
    } else if (S_ISDIR(info.st_mode) && FolderIsApplication(path)) {
        resolved->kind = kApplicationTarget;
    }
    // What runs or opens it starts elsewhere: the path must not depend on
    // the current directory, nor name another file once its ".." is taken
    // off by name, as openers and the Windows shell do.
    char *absolute = status == kAccepted ? PhysicalLocation(path) : nullptr;
    if (status == kAccepted && absolute == nullptr)
        status = StatusFromErrno(errno);
    std::free(path);
    resolved->location = absolute;
    if (status != kAccepted)
        ReleaseTarget(resolved);
    return status;
}

// Looks for a file of this very name: in the directory, then where the
// caller is, as the Windows shell looks. The first failure is the one
// reported, except that a shortage met on the way is the answer: it says
// nothing of whether the file is there.
INT_PTR ResolveLiteral(const char *target, const char *directory, ResolvedTarget *resolved)
{
    INT_PTR first_failure = kAccepted;
    bool relative = target[0] != '/';
    for (int attempt = directory != nullptr && relative ? 0 : 1; attempt < 2; ++attempt) {
        char *path =
            attempt == 0 ? JoinPath(directory, std::strlen(directory), target) : strdup(target);
        if (path == nullptr)
            return kOutOfMemory;
        INT_PTR status = ResolveExisting(path, true, resolved);
        if (status == kAccepted || IsShortageStatus(status))
            return status;
        if (first_failure == kAccepted)
            first_failure = status;
    }
    return first_failure;
}

// What a target that is no file of that name may still be: a local file
// URL, a URL, a program on PATH.
INT_PTR ResolveName(const char *target, INT_PTR not_a_file, ResolvedTarget *resolved)
{
    char *path = nullptr;
    INT_PTR status = kAccepted;
    if (PathFromFileUrl(target, &path, &status))
        return status == kAccepted ? ResolveExisting(path, true, resolved) : status;

    if (IsUrlShaped(target)) {
        resolved->kind = kUrlTarget;
        resolved->location = strdup(target);
        return resolved->location == nullptr ? kOutOfMemory : kAccepted;
    }

    if (std::strchr(target, '/') == nullptr) {
        status = kFileNotFound;
        path = FindOnPath(target, false, &status);
        if (path != nullptr)
            return ResolveExisting(path, false, resolved);
        if (IsShortageStatus(status))
            return status;
    }
    return not_a_file;
}

std::size_t CountQuotes(const char *text)
{
    std::size_t count = 0;
    for (; *text != '\0'; ++text)
        count += *text == '"';
    return count;
}

} // namespace

INT_PTR ResolveTarget(const char *target, const char *directory, ResolvedTarget *resolved)
{
    resolved->location = nullptr;
    resolved->program.image = -1;
    resolved->program.script = false;

    // A name that exists is a file, whatever it looks like.
    INT_PTR status = ResolveLiteral(target, directory, resolved);
    if (status == kAccepted || IsShortageStatus(status))
        return status;

    // As the Windows shell reads a name: enclosing pairs of double quotes
    // are taken off, one at a time while no file has the name left, and
    // unbalanced quotes name nothing.
    std::size_t quotes = CountQuotes(target);
    if (quotes % 2 != 0)
        return kFileNotFound;
    const char *name = target;
    char *inner = nullptr;
    for (std::size_t length = std::strlen(name);
         quotes > 0 && length >= 2 && name[0] == '"' && name[length - 1] == '"';
         length = std::strlen(name)) {
        char *unquoted = strndup(name + 1, length - 2);
        std::free(inner);
        inner = unquoted;
        if (inner == nullptr)
            return kOutOfMemory;
        name = inner;
        status = inner[0] == '\0' ? kFileNotFound : ResolveLiteral(inner, directory, resolved);
        if (status == kAccepted || IsShortageStatus(status) || inner[0] == '\0') {
            std::free(inner);
            return status;
        }
    }
    status = ResolveName(name, status, resolved);
    std::free(inner);
    return status;
}

void ReleaseTarget(ResolvedTarget *resolved)
{
    std::free(resolved->location);
    resolved->location = nullptr;
    if (resolved->program.image >= 0)
        close(resolved->program.image);
    resolved->program.image = -1;
}
