// The file: URL reader: which URLs name a local file, the path each names,
// and the status of those that name none.
#include "posix/resolve_target.h"
#include "posix/status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct UrlCase {
    const char *url;
    bool is_file_url; // false: no file: URL, for the resolver to judge otherwise
    INT_PTR status;   // when it is one
    const char *path; // when accepted
};

void PrintTo(const UrlCase &c, std::ostream *out)
{
    *out << '[' << c.url << ']';
}

class PathFromFileUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PathFromFileUrlTest, NamesItsLocalPath)
{
    const UrlCase &c = GetParam();
    char *path = nullptr;
    INT_PTR status = -1;
    ASSERT_EQ(PathFromFileUrl(c.url, &path, &status), c.is_file_url) << c.url;
    if (!c.is_file_url)
        return;
    EXPECT_EQ(status, c.status) << c.url;
    if (c.status == kAccepted) {
        ASSERT_NE(path, nullptr) << c.url;
        EXPECT_EQ(std::string(path), c.path) << c.url;
    }
    std::free(path);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Forms, PathFromFileUrlTest,
    ::testing::Values(
        // The three local forms, the scheme and "localhost" in any case.
        UrlCase{"file:/tmp/a.txt", true, kAccepted, "/tmp/a.txt"},
        UrlCase{"file:///tmp/a.txt", true, kAccepted, "/tmp/a.txt"},
        UrlCase{"file://localhost/tmp/a.txt", true, kAccepted, "/tmp/a.txt"},
        UrlCase{"FILE://LocalHost/tmp/a.txt", true, kAccepted, "/tmp/a.txt"},
        UrlCase{"file:///", true, kAccepted, "/"},
        UrlCase{"file:////server/share", true, kAccepted, "//server/share"},
        // Another host, or a port, is no file of this machine.
        UrlCase{"file://otherhost/tmp/a.txt", true, kPathNotFound, nullptr},
        UrlCase{"file://localhost:80/tmp/a.txt", true, kPathNotFound, nullptr},
        UrlCase{"file://localhostx/tmp/a.txt", true, kPathNotFound, nullptr},
        // An authority and no path names no file.
        UrlCase{"file://localhost", true, kFileNotFound, nullptr},
        UrlCase{"file://", true, kFileNotFound, nullptr},
        // Percent escapes, either case of hex digit; what is no escape
        // stands for itself.
        UrlCase{"file:/my%20tool", true, kAccepted, "/my tool"},
        UrlCase{"file:/%4a%4A", true, kAccepted, "/JJ"},
        UrlCase{"file:/a%2fb", true, kAccepted, "/a/b"},
        UrlCase{"file:/a%3Fb%23c", true, kAccepted, "/a?b#c"},
        UrlCase{"file:/caf%C3%A9", true, kAccepted, "/caf\xc3\xa9"},
        UrlCase{"file:/a%zzb", true, kAccepted, "/a%zzb"},
        UrlCase{"file:/a%g1", true, kAccepted, "/a%g1"},
        UrlCase{"file:/a%2", true, kAccepted, "/a%2"},
        UrlCase{"file:/a%", true, kAccepted, "/a%"},
        UrlCase{"file:/100%25", true, kAccepted, "/100%"},
        // No file name holds a NUL.
        UrlCase{"file:/a%00b", true, kFileNotFound, nullptr},
        // The query and the fragment are no part of the path.
        UrlCase{"file:/a.txt?q=1", true, kAccepted, "/a.txt"},
        UrlCase{"file:/a.txt#top", true, kAccepted, "/a.txt"},
        UrlCase{"file:///a.txt#top?q", true, kAccepted, "/a.txt"},
        UrlCase{"file:/?q", true, kAccepted, "/"},
        // No file: URL at all: a relative name, another scheme, a scheme
        // alone, or a longer one.
        UrlCase{"file:a.txt", false, 0, nullptr},
        UrlCase{"file:", false, 0, nullptr},
        UrlCase{"files:/a.txt", false, 0, nullptr},
        UrlCase{"http://localhost/a.txt", false, 0, nullptr},
        UrlCase{"/tmp/a.txt", false, 0, nullptr},
        UrlCase{"", false, 0, nullptr}));
// clang-format on

} // namespace
