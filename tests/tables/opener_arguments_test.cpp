// What each desktop opener is given for a request: its own words, the
// location, and for an application the parameters split after its option.
#include "posix/opener_arguments.h"
#include "posix/route_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments(const OpenerWords &words, TargetKind kind, const char *location,
                                   const char *parameters)
{
    ResolvedTarget target = {kind, const_cast<char *>(location), -1, false};
    OpenRequest request = {&target, parameters, kCallersFolder, kVerdictBoundMilliseconds};
    char program[] = "opener";
    char *split = nullptr;
    char **argv = OpenerArguments(words, program, request, &split);
    std::vector<std::string> arguments;
    for (char **at = argv; at != nullptr && *at != nullptr; ++at)
        arguments.emplace_back(*at);
    std::free(argv);
    std::free(split);
    return arguments;
}

struct OpenerCase {
    const char *opener;
    const OpenerWords *words;
    TargetKind kind;
    const char *location;
    const char *parameters; // null for none
    std::vector<std::string> arguments;
};

class OpenerArgumentsTest : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerArgumentsTest, AreTheOpenersOwn)
{
    const OpenerCase &c = GetParam();
    EXPECT_EQ(Arguments(*c.words, c.kind, c.location, c.parameters), c.arguments)
        << c.opener << " for [" << c.location << "] with ["
        << (c.parameters != nullptr ? c.parameters : "(none)") << "]";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Openers, OpenerArgumentsTest,
    ::testing::Values(
        // A document, folder or URL: the location alone, parameters dropped.
        OpenerCase{"gio", &kGioWords, kDocumentTarget, "/d/report.pdf", "a b",
                   {"opener", "open", "/d/report.pdf"}},
        OpenerCase{"gio", &kGioWords, kUrlTarget, "https://x.invalid/?a b", nullptr,
                   {"opener", "open", "https://x.invalid/?a b"}},
        OpenerCase{"xdg-open", &kXdgOpenWords, kDocumentTarget, "/d/report.pdf", "a b",
                   {"opener", "/d/report.pdf"}},
        OpenerCase{"xdg-open", &kXdgOpenWords, kUrlTarget, "mailto:x@y.invalid", "",
                   {"opener", "mailto:x@y.invalid"}},
        OpenerCase{"open", &kMacOpenWords, kDocumentTarget, "/d/report.pdf", "a b",
                   {"opener", "/d/report.pdf"}},
        OpenerCase{"open", &kMacOpenWords, kUrlTarget, "zzqx:whatever", "p",
                   {"opener", "zzqx:whatever"}},
        // A location that looks like an option stays one argument after
        // the opener's own.
        OpenerCase{"open", &kMacOpenWords, kDocumentTarget, "/d/-a", "--args x",
                   {"opener", "/d/-a"}},
        // An application: open -a BUNDLE, then --args and the words the
        // parameters split into, as a program's are; none, no --args.
        OpenerCase{"open", &kMacOpenWords, kApplicationTarget, "/A/Tool.app",
                   "one \"two words\" \"\"",
                   {"opener", "-a", "/A/Tool.app", "--args", "one", "two words", ""}},
        OpenerCase{"open", &kMacOpenWords, kApplicationTarget, "/A/Tool.app",
                   "a\\\\\\\"b \"$(id)\" *",
                   {"opener", "-a", "/A/Tool.app", "--args", "a\\\"b", "$(id)", "*"}},
        OpenerCase{"open", &kMacOpenWords, kApplicationTarget, "/A/Tool.app", nullptr,
                   {"opener", "-a", "/A/Tool.app"}},
        OpenerCase{"open", &kMacOpenWords, kApplicationTarget, "/A/Tool.app", " \t ",
                   {"opener", "-a", "/A/Tool.app"}},
        // An opener that launches no application is given the folder as
        // a folder, without the parameters.
        OpenerCase{"gio", &kGioWords, kApplicationTarget, "/A/Tool.app", "x",
                   {"opener", "open", "/A/Tool.app"}},
        OpenerCase{"xdg-open", &kXdgOpenWords, kApplicationTarget, "/A/Tool.app", "x",
                   {"opener", "/A/Tool.app"}}));
// clang-format on

} // namespace
