// macOS's rules: a document offered to LaunchServices through open(1).
#include "posix/platform_rules.h"

#include "posix/desktop_opener.h"
#include "posix/mime_types.h"

INT_PTR NameMakesDocument(const char *path, bool *document)
{
    return MimeTypesMakeDocument(path, document);
}

extern const ShellRoute kShellRoutes[] = {AskMacOpen};
extern const std::size_t kShellRouteCount = sizeof kShellRoutes / sizeof kShellRoutes[0];
