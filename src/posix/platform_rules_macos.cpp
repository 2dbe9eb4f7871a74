// macOS's rules for files: LaunchServices is the shell. It judges a file
// by the type its name gives it, runs an extension-less executable file in
// Terminal, and launches bundles.
#include "posix/platform_rules.h"

#include "posix/paths.h"
#include "posix/status.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <sys/stat.h>

// Finder opens a file whose name has an extension in the application of
// that type (a ".command" in Terminal, as the user expects), so such a
// file always goes to open(1); no MIME database is read.
INT_PTR NameMakesDocument(const char *path, bool *document)
{
    *document = NameHasExtension(path);
    return kAccepted;
}

bool ExecutableNonProgramIsRefused()
{
    return true;
}

// A folder named *.app that holds Contents/Info.plist, as LaunchServices
// recognises a bundle; the name's case does not matter to it.
bool FolderIsApplication(const char *path)
{
    std::size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/')
        --length;
    if (length < 4 || strncasecmp(path + length - 4, ".app", 4) != 0)
        return false;
    char *info = JoinPath(path, length, "Contents/Info.plist");
    if (info == nullptr)
        return false;
    struct stat found;
    bool bundle = stat(info, &found) == 0 && S_ISREG(found.st_mode);
    std::free(info);
    return bundle;
}
