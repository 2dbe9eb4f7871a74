// A Windows drive's mount, read from the mount table as WSL's own path
// translation reads it, so that a Windows program can be started from a
// folder Windows holds rather than from a Linux one, which it reaches
// only over the network redirector.
#include "posix/windows_drive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMountTable[] = "/proc/self/mountinfo";
const int kDriveLetters = 26;
// Where WSL keeps, for each virtiofs share's GUID tag, a symlink to the
// Windows path it shares; and where it mounts its own virtiofs plumbing,
// which the drives' mounts are binds of.
const char kVirtiofsTags[] = "/run/wsl/virtiofs/";
const char kVirtiofsPlumbing[] = "/run/wsl/virtiofs-mounts";
// The tags of WSL's aggregate virtiofs shares, whose root is /<GUID>.
const char *const kAggregateTags[] = {"drvfs", "drvfsa"};

// The mount table's octal escapes (a space is "\040") undone in place.
void Unescape(char *field)
{
    char *out = field;
    for (const char *in = field; *in != '\0'; ++out) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '7' && in[2] >= '0' && in[2] <= '7' &&
            in[3] >= '0' && in[3] <= '7') {
            *out = static_cast<char>(((in[1] - '0') << 6) | ((in[2] - '0') << 3) | (in[3] - '0'));
            in += 4;
        } else {
            *out = *in++;
        }
    }
    *out = '\0';
}

// Whether `prefix` is `path` or a folder above it.
bool IsPathPrefix(const char *prefix, const char *path)
{
    std::size_t length = std::strlen(prefix);
    while (length > 0 && prefix[length - 1] == '/')
        --length;
    return std::strncmp(prefix, path, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// The drive (0 for A: to 25 for Z:) whose root a Windows path names, as
// "C:" or "C:\"; -1 for any other path.
int DriveOfRoot(const char *windows)
{
    char letter = windows[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) ||
        windows[1] != ':' || !(windows[2] == '\0' || (windows[2] == '\\' && windows[3] == '\0')))
        return -1;
    return (letter | 0x20) - 'a';
}

// Whether `text` (of `length` bytes) is a GUID as WSL reads one: 8-4-4-4-12
// hexadecimal digits, with or without braces.
bool IsGuid(const char *text, std::size_t length)
{
    if (length == 38 && text[0] == '{' && text[37] == '}')
        return IsGuid(text + 1, 36);
    if (length != 36)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return false;
    }
    return true;
}

// The Windows path a virtiofs mount shares, into `windows`, and whether its
// root is the share's own: a share of its own has its GUID as the source
// and root "/"; an aggregate share ("drvfs" or "drvfsa") has root "/<GUID>".
// WSL finds the path through the symlink it made for that GUID.
bool VirtiofsSource(const char *source, const char *root, char *windows, std::size_t size)
{
    windows[0] = '\0';
    const char *guid = nullptr;
    std::size_t length = 0;
    if (std::strcmp(root, "/") == 0 && IsGuid(source, std::strlen(source))) {
        guid = source;
        length = std::strlen(source);
    }
    for (const char *tag : kAggregateTags) {
        if (std::strcmp(source, tag) == 0 && root[0] == '/' &&
            IsGuid(root + 1, std::strlen(root + 1))) {
            guid = root + 1;
            length = std::strlen(root + 1);
        }
    }
    if (guid == nullptr)
        return false;
    char link[sizeof kVirtiofsTags + 40];
    std::snprintf(link, sizeof link, "%s%.*s", kVirtiofsTags, static_cast<int>(length), guid);
    ssize_t got = readlink(link, windows, size - 1);
    if (got <= 0)
        return false;
    windows[got] = '\0';
    return true;
}

// The Windows path of a 9p drive mount: "path=" of its "aname=drvfs"
// option, up to the next ";".
void Plan9Source(const char *options, char *windows, std::size_t size)
{
    windows[0] = '\0';
    const char *option = options;
    while (option != nullptr && *option != '\0') {
        const char *end = std::strchr(option, ',');
        std::size_t length = end ? std::size_t(end - option) : std::strlen(option);
        if (std::strncmp(option, "aname=drvfs", 11) == 0) {
            const char *path = static_cast<const char *>(memmem(option, length, "path=", 5));
            if (path != nullptr) {
                path += 5;
                std::size_t left = length - std::size_t(path - option);
                const char *stop = static_cast<const char *>(std::memchr(path, ';', left));
                std::size_t taken = stop ? std::size_t(stop - path) : left;
                if (taken < size) {
                    std::memcpy(windows, path, taken);
                    windows[taken] = '\0';
                }
            }
            return;
        }
        option = end ? end + 1 : nullptr;
    }
}

// Notes one line of the table ("id parent dev root mountpoint options
// [optional fields] - type source superoptions") in `drives`.
void NoteMount(char *line, char *drives[kDriveLetters])
{
    char *fields[5] = {};
    char *rest = line;
    for (char *&field : fields)
        field = strsep(&rest, " ");
    char *root = fields[3];
    char *mount_point = fields[4];
    if (mount_point == nullptr)
        return;
    // Past the optional fields, to the "-" that ends them.
    char *field;
    while ((field = strsep(&rest, " ")) != nullptr && std::strcmp(field, "-") != 0)
        ;
    char *type = strsep(&rest, " ");
    char *source = strsep(&rest, " ");
    char *options = rest;
    if (type == nullptr || source == nullptr || options == nullptr)
        return;
    Unescape(root);
    Unescape(mount_point);
    Unescape(source);

    // A later mount there or above hides what was mounted before.
    for (int drive = 0; drive < kDriveLetters; ++drive) {
        if (drives[drive] != nullptr && IsPathPrefix(mount_point, drives[drive])) {
            std::free(drives[drive]);
            drives[drive] = nullptr;
        }
    }

    // WSL's own virtiofs mounts are what the drives' mounts bind.
    if (IsPathPrefix(kVirtiofsPlumbing, mount_point))
        return;
    char windows[64];
    bool whole = std::strcmp(root, "/") == 0;
    if (std::strcmp(type, "drvfs") == 0) {
        std::snprintf(windows, sizeof windows, "%s", source);
    } else if (std::strcmp(type, "9p") == 0) {
        Plan9Source(options, windows, sizeof windows);
    } else if (std::strcmp(type, "virtiofs") == 0) {
        whole = VirtiofsSource(source, root, windows, sizeof windows);
    } else {
        return;
    }
    // WSL reads either separator ("C:/" is "C:\").
    for (char *c = windows; *c != '\0'; ++c) {
        if (*c == '/')
            *c = '\\';
    }
    int drive = DriveOfRoot(windows);
    // A bind of a folder within the drive is not its root.
    if (drive < 0 || !whole)
        return;
    std::free(drives[drive]);
    drives[drive] = strdup(mount_point);
}

bool CanEnter(const char *folder)
{
    struct stat info;
    return stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && access(folder, X_OK) == 0;
}

} // namespace

char *WindowsDriveFolder()
{
    return WindowsDriveFolderIn(kMountTable);
}

char *WindowsDriveFolderIn(const char *mount_table)
{
    FILE *table = std::fopen(mount_table, "re");
    if (table == nullptr)
        return nullptr;
    char *drives[kDriveLetters] = {};
    char *line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, table) > 0) {
        line[std::strcspn(line, "\n")] = '\0';
        NoteMount(line, drives);
    }
    std::free(line);
    std::fclose(table);

    // The system drive is C: wherever Windows was set up as usual.
    const int kSystemDrive = 'c' - 'a';
    char *chosen = nullptr;
    if (drives[kSystemDrive] != nullptr && CanEnter(drives[kSystemDrive]))
        chosen = drives[kSystemDrive];
    for (int drive = 0; chosen == nullptr && drive < kDriveLetters; ++drive) {
        if (drives[drive] != nullptr && CanEnter(drives[drive]))
            chosen = drives[drive];
    }
    for (char *folder : drives) {
        if (folder != chosen)
            std::free(folder);
    }
    return chosen;
}
