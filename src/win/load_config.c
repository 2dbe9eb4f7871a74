/* The executable's load configuration, whose one setting of ours makes the
 * loader take even the DLLs the tool imports from the system folder alone,
 * never from beside the tool (Windows 10 version 1607 and later).
 *
 * The linker points the image's load configuration entry at this symbol.
 * mingw-w64's headers still call the field Reserved1; Windows reads the
 * same two bytes as DependentLoadFlags. C, so that the name is not
 * decorated. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#if defined(__GNUC__)
__attribute__((used))
#endif
const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
