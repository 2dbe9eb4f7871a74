// The library's exact UTF-8 to UTF-16 conversion (src/win/utf8_to_wide.cpp),
// on this machine: a table of UTF-8 and what it must become or why not.
#include "win/utf8_to_wide.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Converted {
    const char *utf8;
    std::u16string wide;
};

// clang-format off
const Converted kValid[] = {
    {"", u""},
    {"report.txt", u"report.txt"},
    {"\xC2\xA0", u"\u00A0"},
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", u"\u041F\u0440\u0438\u0432\u0435\u0442.txt"},
    {"\xE0\xA0\x80", u"\u0800"},
    {"\xED\x9F\xBF", u"\uD7FF"},
    {"\xEE\x80\x80", u"\uE000"},
    {"\xEF\xBF\xBF", u"\uFFFF"},
    {"\xF0\x90\x80\x80", u"\U00010000"},
    {"a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

const char *const kInvalid[] = {
    "\x80",             // a continuation byte alone
    "a\xBF",            //
    "\xC0\x80",         // overlong NUL
    "\xC1\xBF",         // overlong
    "\xE0\x9F\xBF",     // overlong three-byte form
    "\xF0\x8F\xBF\xBF", // overlong four-byte form
    "\xED\xA0\x80",     // U+D800, which would be an unpaired surrogate
    "\xED\xBF\xBF",     // U+DFFF
    "\xED\xA0\xBD\xED\xB8\x80", // a surrogate pair spelt as two (CESU-8)
    "\xF4\x90\x80\x80", // above U+10FFFF
    "\xF5\x80\x80\x80", //
    "\xFF",             //
    "\xE2\x82",         // cut short at the end
    "\xE2\x82z",        // cut short by another character
    "\xF0\x9F\x98",     //
};
// clang-format on

TEST(Utf8ToWide, ValidTextConvertsExactly)
{
    for (const Converted &row : kValid) {
        SCOPED_TRACE(row.utf8);
        long needed = Utf8ToWide(row.utf8, nullptr, 0);
        ASSERT_EQ(needed, static_cast<long>(row.wide.size()));
        char16_t out[64];
        ASSERT_EQ(Utf8ToWide(row.utf8, out, needed + 1), needed);
        EXPECT_EQ(std::u16string(out), row.wide);
    }
}

TEST(Utf8ToWide, WhatIsNoUtf8IsRefused)
{
    for (const char *text : kInvalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        char16_t out[64];
        EXPECT_EQ(Utf8ToWide(text, nullptr, 0), -1);
        EXPECT_EQ(Utf8ToWide(text, out, 64), -1);
    }
}

TEST(Utf8ToWide, TooSmallABufferIsSaid)
{
    char16_t out[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(Utf8ToWide("abc", out, 3), -2);
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80", out, 2), -2);
    EXPECT_EQ(Utf8ToWide("abc", out, 4), 3);
    EXPECT_EQ(std::u16string(out), u"abc");
}

} // namespace
