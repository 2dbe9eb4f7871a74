// The one seam between the launcher and the platform's shell.
//
// On Windows the launcher calls the real ShellExecuteA from SHELL32.
// Elsewhere the same name and signature are declared by the project and
// provided by a layer of its own (src/posix/) or by a test backend.
#ifndef SHOPEN_SHELL_H
#define SHOPEN_SHELL_H

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#else
#include "posix/shell_api.h"
#endif

#endif
