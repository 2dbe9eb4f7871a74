// The authorization an X client sends with its connection setup, found as
// libXau finds it for libxcb.
#ifndef SHOPEN_POSIX_X_AUTHORITY_H
#define SHOPEN_POSIX_X_AUTHORITY_H

#include <cstddef>

// Xauthority's families, as libXau numbers them.
const unsigned kFamilyInternet = 0;
const unsigned kFamilyLocal = 256;
const unsigned kFamilyWild = 65535;

enum XAuthorizationKind {
    kNoAuthorization,    // no entry: the setup carries none
    kMagicCookie,        // MIT-MAGIC-COOKIE-1: its bytes are sent
    kOtherAuthorization, // XDM-AUTHORIZATION-1, which needs more than its bytes
};

struct XAuthorization {
    XAuthorizationKind kind;
    const unsigned char *data; // the entry's data, within `file`
    std::size_t length;
    unsigned char *file; // from malloc, or null
};

// The entry libXau's XauGetBestAuthByAddr gives libxcb for display
// `number` at `family` and `address` (`address_length` bytes), from the
// file XAUTHORITY names, else $HOME/.Xauthority, where the real user may
// read it: the first whose family and address match (or either is
// FamilyWild) and whose number matches (or either is empty), of libxcb's
// kinds, XDM-AUTHORIZATION-1 preferred to MIT-MAGIC-COOKIE-1. False when
// memory ran out; otherwise *found is filled in, and its file is the
// caller's to free.
bool FindXAuthorization(unsigned family, const char *address, std::size_t address_length,
                        int number, XAuthorization *found);

#endif
