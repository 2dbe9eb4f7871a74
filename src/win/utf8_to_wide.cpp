// UTF-8 to UTF-16 by the rules of RFC 3629 alone, refusing what is not
// UTF-8, so that a name never reaches the shell as another.
#include "win/utf8_to_wide.h"

namespace {

// The code point at `text`, its length in *length; -1 for no UTF-8.
long DecodeOne(const unsigned char *text, int *length)
{
    unsigned char lead = text[0];
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    long point;
    int count;
    long least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        point = lead & 0x1F;
        count = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        point = lead & 0x0F;
        count = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        point = lead & 0x07;
        count = 4;
        least = 0x10000;
    } else {
        return -1; // a continuation byte, C0, C1 or F5 and above
    }
    for (int i = 1; i < count; ++i) {
        // The terminating NUL is no continuation byte, so this stops there.
        if ((text[i] & 0xC0) != 0x80)
            return -1;
        point = (point << 6) | (text[i] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return -1;
    *length = count;
    return point;
}

} // namespace

long Utf8ToWide(const char *text, char16_t *out, size_t capacity)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
    size_t written = 0;
    while (*at != 0) {
        int length = 0;
        long point = DecodeOne(at, &length);
        if (point < 0)
            return -1;
        at += length;
        size_t units = point > 0xFFFF ? 2 : 1;
        if (out != nullptr) {
            if (written + units + 1 > capacity)
                return -2;
            if (units == 2) {
                point -= 0x10000;
                out[written] = static_cast<char16_t>(0xD800 + (point >> 10));
                out[written + 1] = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
            } else {
                out[written] = static_cast<char16_t>(point);
            }
        }
        written += units;
    }
    if (out != nullptr) {
        if (written + 1 > capacity)
            return -2;
        out[written] = 0;
    }
    return static_cast<long>(written);
}
