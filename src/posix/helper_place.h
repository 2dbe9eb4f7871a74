// Where the library's helper program (shopen-request) lies: found from the
// library's own file, never from the environment or the caller's folder.
#ifndef SHOPEN_POSIX_HELPER_PLACE_H
#define SHOPEN_POSIX_HELPER_PLACE_H

// The helper's name.
#define SHOPEN_REQUEST_HELPER "shopen-request"

// The helper's absolute path, from malloc, where one that may be executed
// lies there; null where there is none. The shared library's helper lies
// beside the library's own file; a program linked with the static library
// finds it in lib/ beside its own bin/, then where the library was
// configured to be installed.
char *FindRequestHelper();

#endif
