// A WSL distribution's own settings, /etc/wsl.conf, as WSL reads them.
#ifndef SHOPEN_POSIX_WSL_CONF_H
#define SHOPEN_POSIX_WSL_CONF_H

#include "posix/shell_api.h"

// Whether the settings file at `path` leaves interop on, in
// *interop_enabled: true unless its [interop] section's "enabled" says 0
// or false, read by WSL's own rules (names in any case, spaces around
// "=", "#" comments, quotes and escapes in values; the first "enabled"
// counts, a value that is no boolean is ignored, and reading stops at the
// first malformed line). A missing or unreadable file, or one that is no
// regular file (opened without blocking: a FIFO holds nothing up), leaves
// it on. Returns kAccepted, or the status of the system's shortage that
// kept the file from being read.
INT_PTR ReadWslConf(const char *path, bool *interop_enabled);

#endif
