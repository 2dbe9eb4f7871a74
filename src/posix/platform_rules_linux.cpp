// Linux's rules for files: a name judged by the desktop's MIME database.
#include "posix/platform_rules.h"

#include "posix/mime_types.h"

INT_PTR NameMakesDocument(const char *path, bool *document)
{
    return MimeTypesMakeDocument(path, document);
}

// The desktop openers open an executable text file in its editor.
bool ExecutableNonProgramIsRefused()
{
    return false;
}

bool FolderIsApplication(const char * /*path*/)
{
    return false;
}
