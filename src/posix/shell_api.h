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

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                        LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// The same request for a caller that lives on after it (a program that
// embeds the library): a program started for it is handed to the system
// to reap, never left as the caller's child. ShellExecuteA leaves it as
// the tool's own, which exits at once and so hands it on for nothing.
HINSTANCE ShellExecuteForHost(LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                              LPCSTR lpDirectory);

#endif
