/* shopen's C interface: one "open" request of the platform's shell,
 * waited for (shopen_open) or started for an event loop to wait on
 * (shopen_start), and the fixed line of each failure status.
 *
 * Plain C, usable from C++ and through any foreign-function interface.
 * Strings are UTF-8 (on POSIX systems, the bytes of the names as given).
 * Nothing but the functions below is exported; the constants are the
 * statuses of the shell's table, the numbers the Windows shell uses. The
 * interface grows by new functions only: none of these ever changes. */
#ifndef SHOPEN_H
#define SHOPEN_H

#include <stdint.h>

/* The library's functions are the only ones it exports (on Windows its
 * export list says so; there a declaration needs no attribute). */
#if defined(__GNUC__) && !defined(_WIN32)
#define SHOPEN_API __attribute__((visibility("default")))
#else
#define SHOPEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every failure status is at most this; a status above it means the shell
 * took the request. */
#define SHOPEN_LAST_FAILURE 32

/* Whether a status returned by shopen_open() means the shell took the
 * request. */
#define SHOPEN_SUCCEEDED(status) ((status) > SHOPEN_LAST_FAILURE)

/* The statuses of the failure table, each with its fixed line. */

/* The system is out of memory or resources (processes, descriptors). */
#define SHOPEN_OUT_OF_RESOURCES 0
/* A failure the table has no row of its own for ("Unknown error"). */
#define SHOPEN_UNKNOWN_FAILURE 1
/* The target, or the directory, was not found. */
#define SHOPEN_FILE_NOT_FOUND 2
/* A folder on the target's path was not found. */
#define SHOPEN_PATH_NOT_FOUND 3
/* The system denied access to the target or the directory. */
#define SHOPEN_ACCESS_DENIED 5
/* There was not enough memory to complete the request. */
#define SHOPEN_OUT_OF_MEMORY 8
/* The program's image, loader or interpreter is invalid or missing. */
#define SHOPEN_BAD_FORMAT 11
/* A sharing violation occurred. */
#define SHOPEN_SHARING_VIOLATION 26
/* The filename association is incomplete or invalid. */
#define SHOPEN_ASSOCIATION_INCOMPLETE 27
/* The DDE transaction timed out. */
#define SHOPEN_DDE_TIMEOUT 28
/* The DDE transaction failed. */
#define SHOPEN_DDE_FAILED 29
/* Other DDE transactions were being processed. */
#define SHOPEN_DDE_BUSY 30
/* No application is associated with the target. */
#define SHOPEN_NO_ASSOCIATION 31
/* A dynamic-link library was not found. */
#define SHOPEN_DLL_NOT_FOUND 32

/* Makes one "open" request of the platform's shell, as the command
 * `shopen TARGET [PARAMETERS [DIRECTORY]]` does: `target` is opened or
 * started, a program with `parameters` (one string, split as the Windows
 * shell splits it; null for none) in `directory` (null or empty for the
 * caller's own folder). It does not wait for what it started, but waits
 * for the shell's verdict in the calling thread (see shopen_start() for
 * one that an event loop waits for).
 *
 * Returns a value above SHOPEN_LAST_FAILURE when the shell took the
 * request, else one of the statuses above (or another value from 0 to
 * 32, which shopen_message() calls "Unknown error"). It may be called
 * from any thread; it installs no signal handler, changes no process-wide
 * state (folder, umask, environment, locale, signal mask or dispositions,
 * descriptors or their flags, errno), leaves no descriptor open, writes
 * nothing on the standard streams and never ends the process. */
SHOPEN_API int shopen_open(const char *target, const char *parameters, const char *directory);

/* A request started by shopen_start(), until shopen_request_free(). */
typedef struct shopen_request shopen_request;

/* shopen_start() and shopen_request_status(): no verdict yet. */
#define SHOPEN_PENDING (-1)

/* shopen_start()'s bound: the tool's own, one second. */
#define SHOPEN_DEFAULT_BOUND (-1)
/* shopen_start()'s bound: none, each opener is waited for however long
 * it takes. */
#define SHOPEN_NO_BOUND (-2)

/* Starts the request shopen_open() makes, without waiting for it: only
 * the start of a program blocks the caller. `bound_ms` is how long each
 * of the desktop's openers (and each BROWSER command) may take to decide,
 * in milliseconds, SHOPEN_DEFAULT_BOUND or SHOPEN_NO_BOUND; one still
 * deciding then is taken to have accepted the request, as the tool takes
 * it.
 *
 * Returns SHOPEN_PENDING with *request set to the request in progress;
 * else its verdict at once (any status shopen_open() returns), with
 * *request set to null. */
SHOPEN_API int shopen_start(const char *target, const char *parameters, const char *directory,
                            int bound_ms, shopen_request **request);

/* What an event loop waits on for the request's verdict: on POSIX systems
 * a descriptor (an int), readable once the verdict is in; on Windows a
 * HANDLE, signaled then. It is the request's: never close it, and stop
 * waiting on it before shopen_request_free(). */
SHOPEN_API intptr_t shopen_request_waitable(const shopen_request *request);

/* The request's verdict: SHOPEN_PENDING while it is not in, else the
 * status shopen_open() would have returned. Never blocks; once in, the
 * same verdict is returned again. */
SHOPEN_API int shopen_request_status(shopen_request *request);

/* Frees the request. One whose verdict is not in is given up on: nothing
 * further is tried for it, and what it started is dealt with as the
 * manual page's shopen_request_free() says. Null is ignored. */
SHOPEN_API void shopen_request_free(shopen_request *request);

/* The fixed line of a failure status, without its line end: "Unknown
 * error" for a status from the table's range that has no row of its own
 * (and for any negative one), null for a status above
 * SHOPEN_LAST_FAILURE. The string is static; never free it. */
SHOPEN_API const char *shopen_message(int status);

#ifdef __cplusplus
}
#endif

#endif
