// What the desktop's MIME database (shared-mime-info) says a file's name is.
#ifndef SHOPEN_POSIX_MIME_TYPES_H
#define SHOPEN_POSIX_MIME_TYPES_H

// True when the name at the end of `path` has an extension and the MIME
// database, read as GIO reads it, gives that name no type, or only types
// that are not executable (application/x-executable or a type below it):
// then the file is a document, whatever its mode and content. False for a
// name without an extension, a name of an executable type, and where no
// MIME database is installed, so that the content decides.
bool MimeTypesMakeDocument(const char *path);

#endif
