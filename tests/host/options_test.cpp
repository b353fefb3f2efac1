/*
 * Checks how a command line turns into a HostOptions, or into an error text when it is refused.
 * The tests pass their arguments through Parse, which adds the program name and calls
 * ParseHostOptions, then compare the filled fields or the message. Refused arguments sit in
 * tables, and each row starts with a new HostOptions and error so that no row sees what another
 * left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

// Takes args by value because argv points into its strings, which must be writable and last until
// the call returns. No null pointer follows the last argument, so the parser has to stop at argc.
bool Parse(std::vector<std::string> args, HostOptions& options, std::string& error) {
    // The name goes in before any pointer is taken: an insert at the front moves the strings and
    // would leave earlier pointers stale.
    args.insert(args.begin(), "hakobu");
    std::vector<char*> argv;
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
    // The --help here comes after the double dash, so it is the third file name and not a request
    // for help.
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.organiserDir, "out");
    EXPECT_EQ(o.captureFile, "cap.txt");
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
    // The second column is a fragment the error must contain. An empty item in a fault list is
    // refused wherever it stands: "no-cts," splits into "no-cts" and "", and the second gives
    // "fault ''".
    const std::pair<const char*, const char*> cases[] = {
        {"--machine=pc99", "--machine"},
        {"--machine", "--machine needs a value"},
        {"--c", "ambiguous option '--c' (--capture, --check)"},
        {"--give-up=1.5x", "--give-up takes"},
        {"--give-up=0", "--give-up takes"},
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
    };
    for (const auto& [arg, expected] : cases) {
        SCOPED_TRACE(arg);
        HostOptions o;
        std::string error;
        EXPECT_FALSE(Parse({arg}, o, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(HostOptions, AValueMayFollowItsOptionAsTheNextArgument) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--machine", "pc98", "A", "--give-up", "1.5", "--line", "tcp:127.0.0.1:9", "B"}, o, error))
        << error;
    EXPECT_EQ(o.machine, MachineKind::Pc98);
    // 1.5 seconds in nanoseconds, written as 3/2 to avoid a floating-point constant.
    EXPECT_EQ(o.giveUp, NANOS_PER_SECOND * 3 / 2);
    EXPECT_EQ(o.line, "tcp:127.0.0.1:9");
    EXPECT_EQ(o.files, (std::vector<std::string>{"A", "B"}));
    // The later --give-up wins over 0.25. "never" is stored as 0, although a typed 0 is refused.
    ASSERT_TRUE(Parse({"--give-up=0.25", "--give-up=never", "C"}, o, error)) << error;
    EXPECT_EQ(o.giveUp, 0);
}

// A fault that would do nothing is refused, and said to do nothing; one
// that is misspelt is unknown; one of the wrong form gives its form.
TEST(HostOptions, FaultsThatWouldDoNothingAreNamedAsSuch) {
    const std::pair<const char*, const char*> cases[] = {
        {"nak-once:0", "organiser fault 'nak-once:0' would do nothing: packets count from 1"},
        {"corrupt:0", "organiser fault 'corrupt:0' would do nothing: packets count from 1"},
        {"cts-drop:0:100000",
         "organiser fault 'cts-drop:0:100000' would do nothing: CTS drops after N bytes (from 1) for MS "
         "milliseconds (from 1)"},
        {"cts-drop:5:0",
         "organiser fault 'cts-drop:5:0' would do nothing: CTS drops after N bytes (from 1) for MS milliseconds "
         "(from 1)"},
        {"nak-once", "organiser fault 'nak-once' takes the form nak-once:N"},
        {"reply:OK", "organiser fault 'reply:OK' takes the form reply:NG or reply:ER"},
        {"nak-twice:1", "unknown organiser fault 'nak-twice:1'"},
    };
    for (const auto& [fault, expected] : cases) {
        SCOPED_TRACE(fault);
        HostOptions o;
        std::string error;
        EXPECT_FALSE(Parse({std::string("--organiser-fault=") + fault}, o, error));
        // The whole message is compared, prefix included, so any rewording in the parser must be
        // repeated in the table.
        EXPECT_EQ(error, std::string("--organiser-fault: ") + expected);
    }
}

}  // namespace
