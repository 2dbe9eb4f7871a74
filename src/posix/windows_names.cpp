// Names that Windows would read as another name, told apart before a
// request crosses to it.
#include "posix/windows_names.h"

#include <cstddef>
#include <cstring>

#include <strings.h>

namespace {

// Whether `text` holds one of U+F000 to U+F07F (UTF-8 EF 80 xx, EF 81 xx).
bool HoldsEscapeCharacter(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (; *p != 0; ++p) {
        if (p[0] == 0xEF && (p[1] == 0x80 || p[1] == 0x81))
            return true;
    }
    return false;
}

// The devices Win32 finds under these names in any folder of a drive.
const char *const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
const char *const kNumberedDevices[] = {"COM", "LPT"};
// The digits that make a numbered device: 1 to 9, and the superscripts
// Win32 accepts too.
const char *const kDeviceDigits[] = {"1", "2", "3", "4",        "5",        "6",
                                     "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

// Whether `name` (of `length` bytes: a component up to its first dot or
// colon, trailing spaces off) is a device's.
bool IsDeviceName(const char *name, std::size_t length)
{
    for (const char *device : kDeviceNames) {
        if (length == std::strlen(device) && strncasecmp(name, device, length) == 0)
            return true;
    }
    for (const char *prefix : kNumberedDevices) {
        if (length < 4 || strncasecmp(name, prefix, 3) != 0)
            continue;
        for (const char *digit : kDeviceDigits) {
            if (length == 3 + std::strlen(digit) && std::memcmp(name + 3, digit, length - 3) == 0)
                return true;
        }
    }
    return false;
}

// Whether the last component of the drive path `path` ("C:\..." or
// "C:/...") is read as a device.
bool NamesDevice(const char *path)
{
    char letter = path[0];
    bool drive =
        ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':';
    if (!drive)
        return false;
    const char *last = path + 2;
    for (const char *p = last; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/')
            last = p + 1;
    }
    std::size_t length = std::strcspn(last, ".:");
    while (length > 0 && last[length - 1] == ' ')
        --length;
    return IsDeviceName(last, length);
}

} // namespace

bool IsValidUtf8(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more;
        unsigned long code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and what lies past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
    }
    return true;
}

bool CrossesToWindowsAsItself(const char *path)
{
    return IsValidUtf8(path) && !HoldsEscapeCharacter(path);
}

bool ReachesWindowsAsItself(const char *path)
{
    if (!IsValidUtf8(path) || NamesDevice(path))
        return false;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        bool component_ends = path[i + 1] == '\0' || path[i + 1] == '\\' || path[i + 1] == '/';
        if (component_ends && (path[i] == '.' || path[i] == ' '))
            return false;
    }
    return true;
}
