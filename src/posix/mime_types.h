// What the desktop's MIME database (shared-mime-info) says a file's name is.
#ifndef SHOPEN_POSIX_MIME_TYPES_H
#define SHOPEN_POSIX_MIME_TYPES_H

#include "posix/shell_api.h"

// Sets *document when the name at the end of `path` has an extension and
// the MIME database, read as GIO reads it, gives that name no type, or
// only types that are not executable (application/x-executable or a type
// below it): then the file is a document, whatever its mode and content.
// Not for a name without an extension, a name of an executable type, or
// where no MIME database is installed, so that the content decides. A
// list that is there but cannot be read leaves the name unjudged, which
// makes a document too. Returns kAccepted, or the status of the system's
// shortage (memory, descriptors) that kept the database from being read.
INT_PTR MimeTypesMakeDocument(const char *path, bool *document);

#endif
