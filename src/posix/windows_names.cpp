// Names that Windows would read as another name, told apart before a
// request crosses to it.
#include "posix/windows_names.h"

#include <cstddef>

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

bool ReachesWindowsAsItself(const char *path)
{
    if (!IsValidUtf8(path))
        return false;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        bool component_ends = path[i + 1] == '\0' || path[i + 1] == '\\' || path[i + 1] == '/';
        if (component_ends && (path[i] == '.' || path[i] == ' '))
            return false;
    }
    return true;
}
