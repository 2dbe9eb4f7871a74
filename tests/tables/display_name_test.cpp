// An X display's name as libxcb reads it: the socket path of 1.16 and
// later, and the [protocol/][host]:number[.screen] reading of both.
#include "posix/display_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
    const char *name;
    bool taken;
    const char *path; // null: no path reading
    XTransport transport;
    bool tcp_fallback;
    const char *host; // kXTcp's
    int number;
};

void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << '[' << c.name << ']';
}

class DisplayNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, ReadsAsLibxcbDoes)
{
    const NameCase &c = GetParam();
    XDisplayName parsed;
    ASSERT_EQ(ParseXDisplayName(c.name, &parsed), c.taken) << c.name;
    if (!c.taken)
        return;
    EXPECT_EQ(parsed.path == nullptr ? std::string("(none)") : std::string(parsed.path),
              c.path == nullptr ? std::string("(none)") : std::string(c.path))
        << c.name;
    EXPECT_EQ(parsed.transport, c.transport) << c.name;
    if (c.transport == kXUnreachable)
        return;
    EXPECT_EQ(parsed.tcp_fallback, c.tcp_fallback) << c.name;
    EXPECT_EQ(parsed.number, c.number) << c.name;
    if (c.transport == kXTcp) {
        EXPECT_EQ(std::string(parsed.host, parsed.host_length), c.host) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameTest,
    ::testing::Values(
        // This machine's socket; for ":N" TCP to localhost after it.
        NameCase{":0", true, nullptr, kXLocal, true, nullptr, 0},
        NameCase{":1", true, nullptr, kXLocal, true, nullptr, 1},
        NameCase{":0.1", true, nullptr, kXLocal, true, nullptr, 0},
        NameCase{":10.0", true, nullptr, kXLocal, true, nullptr, 10},
        // Leading zeros: display 58, as every X client reads it.
        NameCase{":058", true, nullptr, kXLocal, true, nullptr, 58},
        NameCase{":007.002", true, nullptr, kXLocal, true, nullptr, 7},
        // strtoul's own leniency, which libxcb keeps.
        NameCase{":+5", true, nullptr, kXLocal, true, nullptr, 5},
        NameCase{": 5", true, nullptr, kXLocal, true, nullptr, 5},
        // "unix" as host or protocol: the socket, never TCP. 1.16 and
        // later read "unix:" as a socket's path first.
        NameCase{"unix:0", true, "0", kXLocal, false, nullptr, 0},
        NameCase{"unix:3.1", true, "3.1", kXLocal, false, nullptr, 3},
        NameCase{"unix/:4", true, nullptr, kXLocal, false, nullptr, 4},
        NameCase{"unix/unix:4", true, nullptr, kXLocal, false, nullptr, 4},
        NameCase{"unix/host:4", true, nullptr, kXLocal, false, nullptr, 4},
        // A socket's path (1.16 and later; 1.15 refuses it).
        NameCase{"/tmp/.X11-unix/X0", true, "/tmp/.X11-unix/X0", kXUnreachable, false, nullptr, 0},
        NameCase{"/run/x/socket.1", true, "/run/x/socket.1", kXUnreachable, false, nullptr, 0},
        NameCase{"/path/host:0", true, "/path/host:0", kXUnreachable, false, nullptr, 0},
        NameCase{"unix:/run/x/socket", true, "/run/x/socket", kXUnreachable, false, nullptr, 0},
        // A host: TCP to port 6000+N.
        NameCase{"localhost:10.0", true, nullptr, kXTcp, false, "localhost", 10},
        NameCase{"127.0.0.1:10", true, nullptr, kXTcp, false, "127.0.0.1", 10},
        NameCase{"example.org:0", true, nullptr, kXTcp, false, "example.org", 0},
        NameCase{"tcp/localhost:2", true, nullptr, kXTcp, false, "localhost", 2},
        NameCase{"inet/localhost:2", true, nullptr, kXTcp, false, "localhost", 2},
        NameCase{"inet6/[::1]:2", true, nullptr, kXTcp, false, "[::1]", 2},
        // IPv6 hosts end at the last ':'.
        NameCase{"::1:0", true, nullptr, kXTcp, false, "::1", 0},
        NameCase{"::1:0.1", true, nullptr, kXTcp, false, "::1", 0},
        NameCase{"[::1]:7", true, nullptr, kXTcp, false, "[::1]", 7},
        NameCase{"::ffff:127.0.0.1:3", true, nullptr, kXTcp, false, "::ffff:127.0.0.1", 3},
        NameCase{":::0", true, nullptr, kXTcp, false, "::", 0},
        // DECnet's "::" is a host ending in ':' to libxcb.
        NameCase{"myws::0", true, nullptr, kXTcp, false, "myws:", 0},
        // A protocol that reaches nothing: taken, but no display.
        NameCase{"tcp/:0", true, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"local/:0", true, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"decnet/host:0", true, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"a/b/localhost:0", true, nullptr, kXUnreachable, false, nullptr, 0},
        // Garbage.
        NameCase{"", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"::", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":x", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":.", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":0.", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":.0", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":0.a", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":0.0.", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{":0x", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"localhost", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"localhost:", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"127.0.0.1", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"wayland-0", false, nullptr, kXUnreachable, false, nullptr, 0},
        NameCase{"unix:", false, nullptr, kXUnreachable, false, nullptr, 0}));

} // namespace
