// A WSL distribution's own settings, /etc/wsl.conf, as WSL reads them.
#ifndef SHOPEN_POSIX_WSL_CONF_H
#define SHOPEN_POSIX_WSL_CONF_H

// Whether the settings file at `path` leaves interop on: true unless its
// [interop] section's "enabled" says 0 or false, read by WSL's own rules
// (names in any case, spaces around "=", "#" comments, quotes and
// escapes in values; the first "enabled" counts, a value that is no
// boolean is ignored, and reading stops at the first malformed line).
// A missing or unreadable file leaves it on.
bool WslConfEnablesInterop(const char *path);

#endif
