/*
 * Exercises the parsing of the host's command line into HostOptions: what is accepted, what stays
 * at its default and what the error says. The tests hand plain strings to Parse, which builds the
 * argc and argv that the parser takes, then check the fields or look for a piece of text in the
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

bool Parse(std::vector<std::string> args, HostOptions& options, std::string& error) {
    args.insert(args.begin(), "hakobu");
    std::vector<char*> argv;
    // The pointers lead into the strings in args, so they are taken after the insert, which may
    // move those strings, and they hold only until Parse returns.
    for (std::string& a : args) argv.push_back(a.data());
    return ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(HostOptions, OptionsAnywhereBeforeDoubleDashAndFilesInOrder) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(
        Parse({"A", "--machine=pc98", "B", "--encoding=utf-8", "--yes", "--organiser-dir=out", "--capture=cap.txt",
               "--organiser-fault=no-cts", "--organiser-fault=stop-after:5", "--", "--help", "-"},
              o, error))
        << error;
    EXPECT_EQ(o.machine, MachineKind::Pc98);
    EXPECT_EQ(o.encoding, ConsoleEncoding::Utf8);
    EXPECT_TRUE(o.answerYes);
    // Here --help came after the double dash, so it is a file name and sets nothing.
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.organiserDir, "out");
    EXPECT_EQ(o.captureFile, "cap.txt");
    // Repeated --organiser-fault options add up: the second keeps the fault set by the first.
    EXPECT_TRUE(o.faults.noCts);
    EXPECT_EQ(o.faults.stopAfter, 5u);
    EXPECT_EQ(o.files, (std::vector<std::string>{"A", "B", "--help", "-"}));
}

TEST(HostOptions, DefaultsWhenNoneAreGiven) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"X"}, o, error));
    EXPECT_EQ(o.machine, MachineKind::At);
    EXPECT_EQ(o.line, "organiser");
    EXPECT_EQ(o.encoding, ConsoleEncoding::Auto);
    EXPECT_FALSE(o.answerYes);
}

TEST(HostOptions, BadOptionsSayWhat) {
    // Each pair is one argument and a piece of text its error must hold. An empty item in a fault
    // list is refused at the start, middle or end, even beside a valid fault such as no-cts, and
    // is quoted as ''.
    const std::pair<const char*, const char*> cases[] = {
        {"--machine=pc99", "--machine"},
        {"--machine", "needs =VALUE"},
        {"--yes=please", "takes no value"},
        {"--nope", "unknown option"},
        {"-y", "unknown option"},
        {"--organiser-dir=", "needs a value"},
        {"--organiser-fault=bogus", "--organiser-fault"},
        {"--organiser-fault=,", "fault ''"},
        {"--organiser-fault=,no-cts", "fault ''"},
        {"--organiser-fault=no-cts,,cancel-upload", "fault ''"},
        {"--organiser-fault=no-cts,", "fault ''"},
        {"--organiser-fault=", "fault ''"},
        {"--organiser-fault=stop-after:", "fault 'stop-after:'"},
        // A fault that would do nothing is refused.
        {"--organiser-fault=nak-once:0", "fault 'nak-once:0'"},
        {"--organiser-fault=corrupt:0", "fault 'corrupt:0'"},
        {"--organiser-fault=cts-drop:0:100000", "fault 'cts-drop:0:100000'"},
        {"--organiser-fault=cts-drop:5:0", "fault 'cts-drop:5:0'"},
    };
    for (const auto& [arg, expected] : cases) {
        SCOPED_TRACE(arg);
        HostOptions o;
        std::string error;
        EXPECT_FALSE(Parse({arg}, o, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

}  // namespace
