// The desktop's own opener, for documents, folders and URLs.
#ifndef SHOPEN_POSIX_DESKTOP_OPENER_H
#define SHOPEN_POSIX_DESKTOP_OPENER_H

#include "posix/shell_api.h"

// Hands `location` (an absolute path or a URL) to the first opener there
// is, in `directory` (null for the current one), and returns its verdict
// as a shell status: kNoAssociation when there is no opener or it found no
// application.
INT_PTR OpenWithDesktop(const char *location, const char *directory);

#endif
