// The Windows shell's entry point, declared for systems without one.
//
// The types keep the Windows shapes: the handle returned by ShellExecuteA
// is read by the caller as a signed, pointer-wide status.
#ifndef SHOPEN_POSIX_SHELL_API_H
#define SHOPEN_POSIX_SHELL_API_H

#include <cstdint>

typedef struct ShellWindow *HWND;
typedef struct ShellInstance *HINSTANCE;
typedef const char *LPCSTR;
typedef int INT;
typedef std::intptr_t INT_PTR;

#define SW_SHOW 5

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);

// The same request with the bound of each opener's verdict in
// milliseconds (kUnbounded for none) in place of the tool's own
// (kVerdictBoundMilliseconds, route_helper.h): an opener still deciding
// then is taken to have accepted.
HINSTANCE ShellExecuteWithBound(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                LPCSTR lpDirectory, int verdict_bound_ms);

#endif
