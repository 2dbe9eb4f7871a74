/* The start-up interface of the Universal C Runtime (ucrtbase.dll), for
 * builds whose toolchain has no start-up of its own. Usable from C and C++. */
#ifndef SHOPEN_WIN_UCRT_STARTUP_H
#define SHOPEN_WIN_UCRT_STARTUP_H

#include <stddef.h> /* wchar_t, in C too */

#ifdef __cplusplus
extern "C" {
#endif

enum { kCrtConsoleApp = 1 };          /* _crt_console_app */
enum { kCrtUnexpandedArguments = 1 }; /* _crt_argv_unexpanded_arguments */

void __cdecl _set_app_type(int type);
int __cdecl _configure_narrow_argv(int mode);
int __cdecl _configure_wide_argv(int mode);
int __cdecl _initialize_narrow_environment(void);
int *__cdecl __p___argc(void);
char ***__cdecl __p___argv(void);
wchar_t ***__cdecl __p___wargv(void);
__declspec(noreturn) void __cdecl exit(int status);

#ifdef __cplusplus
}
#endif

#endif
