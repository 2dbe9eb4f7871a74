// The name rule over tiny MIME databases (tests/fixtures/mime/): how the
// globs2 lists rank a name's matches, which folders count, and when the
// name makes a file a document.
#include "posix/mime_types.h"
#include "posix/status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// Data folders as XDG_DATA_HOME and XDG_DATA_DIRS name them: each fixture
// folder by its name, ":" between; an entry that begins with "." or "/"
// is given as it is.
std::string Folders(const std::string &names)
{
    std::string folders;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(':', start);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(start, end - start);
        if (!folders.empty() || start > 0)
            folders += ':';
        folders += name.empty() || name[0] == '.' || name[0] == '/'
                       ? name
                       : std::string(SHOPEN_MIME_FIXTURES "/") + name;
        start = end + 1;
    }
    return folders;
}

struct NameCase {
    const char *home; // XDG_DATA_HOME, the most important folder
    const char *dirs; // XDG_DATA_DIRS, the others in order
    const char *path;
    bool document;
};

void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.path << " (" << c.home << "; " << c.dirs << ")";
}

class MimeTypesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MimeTypesTest, TellsDocumentsByName)
{
    const NameCase &c = GetParam();
    setenv("XDG_DATA_HOME", Folders(c.home).c_str(), 1);
    setenv("XDG_DATA_DIRS", Folders(c.dirs).c_str(), 1);
    // Read where XDG_DATA_HOME is not absolute: none here.
    setenv("HOME", "/nonexistent", 1);
    bool document = !c.document;
    EXPECT_EQ(MimeTypesMakeDocument(c.path, &document), kAccepted);
    EXPECT_EQ(document, c.document)
        << c.path << " with XDG_DATA_HOME=" << c.home << " XDG_DATA_DIRS=" << c.dirs;
}

const char kNone[] = "/nonexistent";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ranking, MimeTypesTest,
    ::testing::Values(
        // A suffix of a type that is not executable, or of one that is.
        NameCase{kNone, "system", "report.txt", true},
        NameCase{kNone, "system", "/a/b/report.txt", true},
        NameCase{kNone, "system", "setup.run", false},
        // Case is ignored, unless the line's flags say "cs".
        NameCase{kNone, "system", "REPORT.TXT", true},
        NameCase{kNone, "system", "SETUP.Run", false},
        NameCase{kNone, "system", "Program.CS", false},
        NameCase{kNone, "system", "Program.cs", true},
        // The longest suffix wins.
        NameCase{kNone, "system", "backup.tar.run", true},
        // A literal name beats every suffix.
        NameCase{kNone, "system", "install.run", true},
        NameCase{kNone, "system", "notes.txt", false},
        NameCase{kNone, "system", "INSTALL.RUN", true},
        // Within a rank, the higher weight, whatever the order of lines.
        NameCase{kNone, "system", "image.bin", true},
        NameCase{kNone, "system", "tool.heavy", false},
        // Matches equal in every way: executable if any of them is.
        NameCase{kNone, "system", "either.both", false},
        // Any other pattern loses to a suffix, and counts alone.
        NameCase{kNone, "system", "tool.glob", true},
        NameCase{kNone, "system", "tool.runme", false},
        // A type below the executable one, however deep; a type below
        // another is not executable.
        NameCase{kNone, "system", "script.sh", false},
        NameCase{kNone, "system", "tool.deep", false},
        NameCase{kNone, "system", "app.runner", true},
        // No type for the name: a document; malformed lines give none.
        NameCase{kNone, "system", "photo.unknown", true},
        NameCase{kNone, "system", "x.nofield", true},
        // No extension: the name says nothing, the content decides.
        NameCase{kNone, "system", "install", false},
        NameCase{kNone, "system", ".txt", false},
        NameCase{kNone, "system", "trailing.", false},
        NameCase{kNone, "system", "/a/dir.txt/program", false}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Folders, MimeTypesTest,
    ::testing::Values(
        // The user's folder comes first: its own type, below a system
        // type it names only in its own subclass list, and a system type
        // it withdraws (__NOGLOBS__).
        NameCase{"user", "system", "run.shlexec", false},
        NameCase{kNone, "system", "run.shlexec", true},
        NameCase{"user", "system", "run.sh", true},
        // A withdrawal counts only for the folders after its own.
        NameCase{kNone, "system:withdrawing", "run.sh", false},
        NameCase{kNone, "withdrawing:system", "run.sh", true},
        NameCase{"withdrawing", "system", "run.sh", true},
        NameCase{kNone, "system:withdrawing", "tool.late", false},
        // Every folder's subclass list counts, one with no globs2 too.
        NameCase{kNone, "system:subclasses-only", "report.txt", false},
        // No globs2 anywhere: no database, so the content decides.
        NameCase{kNone, kNone, "report.txt", false},
        NameCase{kNone, "subclasses-only", "report.txt", false},
        // A relative entry is ignored, as the XDG rules require.
        NameCase{kNone, "./tests/fixtures/mime/system", "report.txt", false},
        NameCase{"./tests/fixtures/mime/system", kNone, "report.txt", false},
        // A list there but unreadable leaves the name unjudged: a document.
        NameCase{"unreadable", "system", "setup.run", true},
        NameCase{kNone, "system:unreadable", "setup.run", true},
        NameCase{kNone, "unreadable", "setup.run", true}));
// clang-format on

} // namespace
