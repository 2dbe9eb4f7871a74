// The WSL route's readers and rules, case by case: /etc/wsl.conf as WSL
// reads it, the mount table's Windows drives, UTF-8, and the names that
// reach Windows as themselves.
#include "posix/status.h"
#include "posix/windows_drive.h"
#include "posix/windows_names.h"
#include "posix/wsl_conf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of its own for the test, removed with what it holds.
struct Scratch {
    // If mkdtemp fails, folder_ is left empty, so a path built from it starts at the root.
    Scratch()
    {
        // mkdtemp writes the unique ending over the six X's in place, so the name has to be a
        // writable array and not a pointer to a string literal.
        char name[] = "/tmp/shopen-wsl-parsers-XXXXXX";
        folder_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~Scratch()
    {
        // The single quotes hand the folder to the shell as one word; the fixed template before
        // the generated ending has no quote of its own.
        std::string command = "rm -rf '" + folder_ + "'";
        // An EXPECT and not an ASSERT, because a fatal assertion returns from the function in a
        // way a destructor does not allow.
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // An empty name gives the folder itself with a slash at its end. The tests below use that both
    // as a path to a directory and as the text put in place of "@".
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    // Writes the text byte for byte and adds no newline, so a row such as
    // "[interop]\nenabled=false" really ends without one. Returns the full path, ready for the
    // reader under test. The check on the file is non-fatal because an ASSERT cannot be used in a
    // function that returns a value.
    std::string Write(const std::string &name, const std::string &text) const
    {
        std::string path = Path(name);
        FILE *file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path;
    }

    std::string folder_;
};

struct ConfCase {
    // The whole content of the file, line endings included.
    const char *text;
    // The answer expected for interop. True is also the answer for rows where no usable setting is
    // found.
    bool enabled;
};

class WslConfTest : public ::testing::TestWithParam<ConfCase> {};

// Each row gets its own scratch folder and file. The status is expected to be kAccepted for
// malformed rows too: "[interop] x" is no error to the caller, it just leaves interop on.
TEST_P(WslConfTest, ReadsInteropAsWslDoes)
{
    Scratch scratch;
    std::string path = scratch.Write("wsl.conf", GetParam().text);
    // Starts as the opposite of the expected answer, so a reader that never sets it fails the row.
    // Where true is expected, for instance, it goes in as false.
    bool enabled = !GetParam().enabled;
    EXPECT_EQ(ReadWslConf(path.c_str(), &enabled), kAccepted);
    EXPECT_EQ(enabled, GetParam().enabled) << "wsl.conf: [" << GetParam().text << "]";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, WslConfTest,
    ::testing::Values(
        ConfCase{"[interop]\nenabled=false\n", false},
        ConfCase{"[interop]\nenabled = false\n", false},
        ConfCase{"  [Interop]  # Windows programs\n\tEnabled\t=\tFALSE   # off\n", false},
        ConfCase{"[interop]\r\nenabled=0\r\n", false},
        ConfCase{"[interop]\renabled=0\r", false},
        ConfCase{"[interop]\nenabled=\"false\"\n", false},
        ConfCase{"[interop]\nenabled=fal\\\nse\n", false},
        ConfCase{"[interop]\nenabled=false", false},
        ConfCase{"[interop]\nenabled=\"fa\"lse\n", false},
        ConfCase{"[automount]\nroot = /mnt/\n\n# interop\n[interop]\nappendWindowsPath = false\n"
                 "enabled = false\n[boot]\nsystemd=true\n",
                 false},
        ConfCase{"[interop]\nenabled=true\n", true},
        ConfCase{"[interop]\nenabled=1\n", true},
        // Only 1, 0, true and false are booleans; another value leaves it on.
        ConfCase{"[interop]\nenabled=no\n", true},
        ConfCase{"[interop]\nenabled=off\n", true},
        ConfCase{"[interop]\nenabled=\"false \"\n", true},
        ConfCase{"[interop]\nenabled=falsefalse\n", true},
        ConfCase{"[interop]\nenabled=\\tfalse\n", true},
        // The first "enabled" counts, even when it is no boolean.
        ConfCase{"[interop]\nenabled=true\nenabled=false\n", true},
        ConfCase{"[interop]\nenabled=maybe\nenabled=false\n", true},
        // Another section or key, or none.
        ConfCase{"[network]\nenabled=false\n", true},
        ConfCase{"[interop2]\nenabled=false\n", true},
        ConfCase{"[interop]\nenabled2=false\n", true},
        ConfCase{"[interop]\nenable=false\n", true},
        ConfCase{"enabled=false\n", true},
        ConfCase{"# [interop]\n# enabled=false\n", true},
        // Reading stops at the first malformed line.
        ConfCase{"[boot]\n-systemd=true\n[interop]\nenabled=false\n", true},
        ConfCase{"[interop]\nenabled=\"false\n", true},
        ConfCase{"[interop] x\nenabled=false\n", true},
        ConfCase{"[interop]\nenabled=\\qfalse\n", true},
        ConfCase{"", true}));
// clang-format on

TEST(WslConf, MissingOrNoRegularFileLeavesInteropOn)
{
    Scratch scratch;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that simply opened the path would hang the test.
    std::string fifo = scratch.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The last path is the scratch folder itself, which covers a directory in place of a file.
    for (const std::string &path : {scratch.Path("missing"), fifo, scratch.Path("")}) {
        // False going in, so the true checked below can only have come from the reader.
        bool enabled = false;
        EXPECT_EQ(ReadWslConf(path.c_str(), &enabled), kAccepted) << path;
        EXPECT_TRUE(enabled) << path;
    }
}

struct MountCase {
    // In mount order, as the table lists them: a later line can hide an earlier one.
    std::vector<std::string> lines; // "@" stands for the scratch folder
    const char *chosen;             // the folder under it, or null for none
};

class WindowsDriveTest : public ::testing::TestWithParam<MountCase> {};

// Puts the folder in place of each "@". Callers pass the folder with its slash at the end, so "@c"
// becomes the scratch folder's "c", and "@" alone the scratch folder itself. The line is taken by
// value, which leaves the test's row unchanged.
std::string Replaced(std::string line, const std::string &folder)
{
    // The search restarts at the front after each replacement, so the folder must hold no "@" of
    // its own or the loop would not end.
    for (std::size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, folder);
    return line;
}

// The table is only a text file, so nothing is mounted and no Windows drive is needed. The mount
// points must still be real folders, since a row whose folder does not exist is expected to give
// no drive.
TEST_P(WindowsDriveTest, FindsTheDriveAsWslDoes)
{
    Scratch scratch;
    // The folders the rows may name. "c d" is for the row that writes its blank as \040, and
    // "missing" is left out on purpose.
    for (const char *drive : {"c", "d", "c d"})
        ASSERT_EQ(mkdir(scratch.Path(drive).c_str(), 0700), 0);
    std::string table;
    for (const std::string &line : GetParam().lines)
        table += Replaced(line, scratch.Path("")) + "\n";
    std::string path = scratch.Write("mountinfo", table);
    // The result is null when no drive is found; otherwise it is an allocated string that this
    // test must free.
    char *chosen = WindowsDriveFolderIn(path.c_str());
    // Null is turned into "(none)" on both sides, so one comparison covers found and not found and
    // prints readably. No real result can equal it, as the paths here begin with a slash.
    std::string expected = GetParam().chosen ? scratch.Path(GetParam().chosen) : "(none)";
    EXPECT_EQ(chosen ? std::string(chosen) : "(none)", expected) << table;
    // Reached even after a mismatch, because the check above is non-fatal; free does nothing with
    // null.
    std::free(chosen);
}

#define PLAN9_C "9p C:\\134 rw,dirsync,aname=drvfs;path=C:\\;uid=1000;gid=1000;symlinkroot=/mnt/"
#define PLAN9_D "9p D:\\134 rw,dirsync,aname=drvfs;path=D:\\;uid=1000;gid=1000;symlinkroot=/mnt/"

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, WindowsDriveTest,
    ::testing::Values(
        MountCase{{"1 0 0:1 / / rw - ext4 /dev/sdc rw"}, nullptr},
        MountCase{{"90 1 0:90 / @c rw,noatime shared:1 - " PLAN9_C}, "c"},
        MountCase{{"90 1 0:90 / @c rw,noatime - drvfs C:\\134 rw,noatime,uid=1000,case=off"}, "c"},
        MountCase{{"90 1 0:90 / @c rw,noatime - drvfs C:/ rw,noatime"}, "c"},
        MountCase{{"90 1 0:90 / @c rw - 9p C: rw,aname=drvfs;path=C:/;uid=1000;gid=1000"}, "c"},
        MountCase{{"90 1 0:90 / @c rw - 9p C: rw,aname=drvfs;path=C:;uid=1000"}, "c"},
        // C: first, wherever it is listed; else the first letter.
        MountCase{{"91 1 0:91 / @d rw - " PLAN9_D, "90 1 0:90 / @c rw - " PLAN9_C}, "c"},
        MountCase{{"91 1 0:91 / @d rw - " PLAN9_D}, "d"},
        // The mount table's escapes.
        MountCase{{"90 1 0:90 / @c\\040d rw - " PLAN9_C}, "c d"},
        // Hidden by a later mount over it or above it.
        MountCase{{"90 1 0:90 / @c rw - " PLAN9_C, "92 1 0:92 / @c rw - tmpfs tmpfs rw"}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - " PLAN9_C, "92 1 0:92 / @ rw - tmpfs tmpfs rw"}, nullptr},
        // A folder of the drive, a share, a folder, another file system.
        MountCase{{"90 1 0:90 /Users @c rw - " PLAN9_C}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - 9p wslg rw,aname=wslg;path=/mnt/wslg;uid=0"}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - drvfs C:\\134Users rw"}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - 9p C: rw,aname=drvfs;path=UNC\\server\\share"}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - tmpfs C:\\134 rw"}, nullptr},
        // A virtiofs share WSL made no link for.
        MountCase{{"90 1 0:90 / @c rw - virtiofs 00000000-0000-0000-0000-000000000000 rw"},
                  nullptr},
        MountCase{{"90 1 0:90 /x @c rw - virtiofs drvfsa rw"}, nullptr},
        // A mount that cannot be entered, and lines cut short.
        MountCase{{"90 1 0:90 / @missing rw - " PLAN9_C}, nullptr},
        MountCase{{"90 1 0:90 / @c rw - 9p"}, nullptr},
        MountCase{{"90 1 0:90 / @c"}, nullptr}));
// clang-format on

struct TextCase {
    // Shared by the three suites below. Where a hex digit follows a hex escape the literal is
    // split, as in "\xba" "b", or the compiler would read the "b" as part of the escape.
    const char *text;
    // What the function under test must return for the text.
    bool holds;
};

class Utf8Test : public ::testing::TestWithParam<TextCase> {};

// The overlong rows \xc0\xaf, \xe0\x80\xaf and \xf0\x80\x80\xaf all carry the value 0x2F, a "/"
// that fits in one byte, so a decoder that only added up the bits would accept them.
TEST_P(Utf8Test, TellsValidUtf8)
{
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().holds) << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Test,
    ::testing::Values(TextCase{"", true}, TextCase{"plain", true},
                      TextCase{"caf\xc3\xa9", true}, TextCase{"\xe2\x82\xac", true},
                      TextCase{"\xf0\x9f\x98\x80", true}, TextCase{"\xef\xbf\xbf", true},
                      TextCase{"\xf4\x8f\xbf\xbf", true},
                      TextCase{"caf\xe9", false},          // Latin-1
                      TextCase{"\xc3", false},             // cut short
                      TextCase{"\xe2\x82", false},
                      TextCase{"\x80", false},             // a lone continuation
                      TextCase{"\xc0\xaf", false},         // overlong
                      TextCase{"\xc1\xbf", false},
                      TextCase{"\xe0\x80\xaf", false},
                      TextCase{"\xf0\x80\x80\xaf", false},
                      TextCase{"\xed\xa0\x80", false},     // a UTF-16 surrogate
                      TextCase{"\xf4\x90\x80\x80", false}, // past U+10FFFF
                      TextCase{"\xf5\x80\x80\x80", false}, TextCase{"\xff", false}));
// clang-format on

class WindowsFormTest : public ::testing::TestWithParam<TextCase> {};

// The device rows turn on what precedes the first dot or colon: "nul.tar.gz" and "nul:stream" both
// count as NUL, and "con .txt" as CON despite the blank. After COM or LPT exactly one digit from 1
// to 9 counts, so com10 passes, but superscripts count too: \xc2\xb9 is a superscript one and is
// refused, while \xc2\xb4 is an accent and passes.
TEST_P(WindowsFormTest, ReachesWindowsAsItself)
{
    EXPECT_EQ(ReachesWindowsAsItself(GetParam().text), GetParam().holds) << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsFormTest,
    ::testing::Values(
        TextCase{"C:\\Users\\me\\notes.txt", true}, TextCase{"C:\\", true},
        TextCase{"C:\\a.b c\\d", true},
        TextCase{"\\\\wsl.localhost\\Debian\\home\\me\\notes.txt", true},
        // Dots and spaces at a component's end go.
        TextCase{"C:\\notes.", false}, TextCase{"C:\\notes ", false},
        TextCase{"C:\\folder.\\x.txt", false}, TextCase{"C:\\folder \\x.txt", false},
        TextCase{"\\\\wsl.localhost\\Debian\\home\\notes.", false},
        TextCase{"C:\\caf\xe9", false},
        // Devices, as the last component of a drive path.
        TextCase{"C:\\src\\aux.c", false}, TextCase{"C:\\NUL", false},
        TextCase{"C:\\x\\nul.tar.gz", false}, TextCase{"C:\\x\\Con", false},
        TextCase{"C:\\x\\prn.txt", false}, TextCase{"C:\\x\\com1", false},
        TextCase{"C:\\x\\COM9.log", false}, TextCase{"C:\\x\\lpt1", false},
        TextCase{"C:\\x\\lpt5.txt", false}, TextCase{"C:\\x\\com\xc2\xb9", false},
        TextCase{"C:\\x\\lpt\xc2\xb3.txt", false}, TextCase{"C:\\x\\con .txt", false},
        TextCase{"C:\\x\\nul:stream", false}, TextCase{"C:\\x\\CONIN$", false},
        TextCase{"C:\\x\\conout$.txt", false}, TextCase{"C:/x/aux", false},
        // Not devices: within a path, other names, other numbers, UNC.
        TextCase{"C:\\aux\\x.txt", true}, TextCase{"C:\\x\\auxiliary.c", true},
        TextCase{"C:\\x\\com0", true}, TextCase{"C:\\x\\com10", true},
        TextCase{"C:\\x\\lpt", true}, TextCase{"C:\\x\\nul_", true},
        TextCase{"C:\\x\\xnul", true}, TextCase{"C:\\x\\com\xc2\xb4", true},
        TextCase{"\\\\wsl.localhost\\Debian\\src\\aux.c", true}));
// clang-format on

class LinuxNameTest : public ::testing::TestWithParam<TextCase> {};

// These are Linux paths, so ":" and "?" are fine. What is refused is U+F000 to U+F07F, where
// 0xF000 plus an ASCII code stands for that character: \xef\x80\xba is U+F03A, which is 0xF000 +
// 0x3A, a ":". The rows at U+EFFF and U+F080 hold the range to its two ends. Bytes that are not
// UTF-8 are refused as well.
TEST_P(LinuxNameTest, CrossesToWindowsAsItself)
{
    EXPECT_EQ(CrossesToWindowsAsItself(GetParam().text), GetParam().holds) << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, LinuxNameTest,
    ::testing::Values(TextCase{"/home/me/notes.txt", true}, TextCase{"/home/me/a:b?c", true},
                      TextCase{"/home/me/caf\xc3\xa9", true},
                      TextCase{"/home/me/\xee\xbf\xbf", true},   // U+EFFF
                      TextCase{"/home/me/\xef\x82\x80", true},   // U+F080
                      TextCase{"/home/me/a\xef\x80\xba" "b", false}, // U+F03A, ":"
                      TextCase{"/home/me/\xef\x80\x80", false},  // U+F000
                      TextCase{"/home/me/\xef\x81\xbf", false},  // U+F07F
                      TextCase{"/home/me/caf\xe9", false}));
// clang-format on

} // namespace
