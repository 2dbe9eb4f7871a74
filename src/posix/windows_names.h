// Whether a name reaches Windows as itself through WSL's interop.
#ifndef SHOPEN_POSIX_WINDOWS_NAMES_H
#define SHOPEN_POSIX_WINDOWS_NAMES_H

// Whether `text` is valid UTF-8: interop converts arguments from UTF-8
// and puts U+FFFD for what is not, which names something else.
bool IsValidUtf8(const char *text);

// Whether the Windows path `path` names what it says: valid UTF-8, and no
// component ending in a dot or a space, which Windows' path
// normalisation drops ("notes." opens "notes").
bool ReachesWindowsAsItself(const char *path);

#endif
