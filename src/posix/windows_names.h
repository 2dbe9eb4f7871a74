// Whether a name reaches Windows as itself through WSL's interop.
#ifndef SHOPEN_POSIX_WINDOWS_NAMES_H
#define SHOPEN_POSIX_WINDOWS_NAMES_H

// Whether `text` is valid UTF-8: interop converts arguments from UTF-8
// and puts U+FFFD for what is not, which names something else.
bool IsValidUtf8(const char *text);

// Whether the Linux path `path` has a Windows form of its own: valid
// UTF-8, and none of the characters U+F000 to U+F07F, by which WSL shows
// Windows the characters Windows forbids (":" as U+F03A): a name holding
// one literally has the Windows form of a name holding the forbidden
// character, and Windows maps it back to that other name.
bool CrossesToWindowsAsItself(const char *path);

// Whether the Windows path `path` names what it says: valid UTF-8; no
// component ending in a dot or a space, which Windows' path
// normalisation drops ("notes." opens "notes"); and, on a drive path, no
// last component that Win32 reads as a device (NUL, CON, AUX, PRN,
// CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9, superscript digits
// too), with or without an extension, as Windows 10 reads "aux.c". A UNC
// path such as \\wsl.localhost\... is never read as a device.
bool ReachesWindowsAsItself(const char *path);

#endif
