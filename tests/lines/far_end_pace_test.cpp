// hakobu on a real line whose far end has a pace of its own: it echoes,
// chatters line changes, holds CTS off in a long stream as an organiser
// does, or takes bytes in slower than the line brings them. Whatever it
// does, every byte of the stream reaches it, no more than the line's slack
// crosses its CTS once it is off, and the CTS wait lasts a wall minute; one
// that takes nothing fails the run, which names the bytes left over.
#include <gtest/gtest.h>

#include <string>

#include "lines/real_time_pacer.h"
#include "tests/support/background_process.h"
#include "tests/support/far_end.h"
#include "tests/support/run_hakobu.h"

namespace {

constexpr size_t STREAM_BYTES = 3000;
constexpr Nanos RUN_LIMIT = 90 * NANOS_PER_SECOND;
constexpr int END_MS = 10000;
// What may cross CTS once it is off: the line's slack, the character in the
// chip and the one the program handed it before it saw CTS fall.
constexpr size_t CROSSING_BOUND = RealTimePacer::LINE_SLACK + 2;
constexpr double SLOW_READER = 480;  // half the line's 960 bytes/s

std::string Payload() {
    std::string text;
    for (size_t i = 0; text.size() < STREAM_BYTES; ++i) text += "line " + std::to_string(i) + " of the stream\r\n";
    return text.substr(0, STREAM_BYTES);
}

struct PaceCase {
    const char* name;
    const char* line;  // "pty", "tcp" or "rfc2217"
    FarEndPace pace;
    const char* machine;
    bool com;  // HAKOBU.COM on the processor rather than the built-in program
};

std::ostream& operator<<(std::ostream& out, const PaceCase& c) { return out << c.name; }

FarEndPace Echo() { return FarEndPace{true}; }
FarEndPace Chatter(int perSecond) { return FarEndPace{false, 0, perSecond}; }
FarEndPace SlowReader() { return FarEndPace{false, SLOW_READER}; }
FarEndPace Pauses() { return FarEndPace{false, 0, 0, 700, 300 * NANOS_PER_MILLI}; }
FarEndPace SlowChattyEcho() { return FarEndPace{true, SLOW_READER, 1000}; }
// Five times what the line carries, all through the stream.
FarEndPace Junk() {
    FarEndPace pace;
    pace.junkPerSecond = 4800;
    return pace;
}

class FarEndPaceTest : public ::testing::TestWithParam<PaceCase> {
protected:
    // Runs hakobu on a data file against the far end; its exit status.
    int Run(const FarEndPace& pace, FarEndResult& result) {
        const PaceCase& c = GetParam();
        work.Write("BIG.QDK", "QDK,T,\"big\"\r\n" + Payload());
        FarEnd far(c.line);
        std::vector<std::string> args{"--yes", "--line=" + far.Line(), "--machine=" + std::string(c.machine)};
        if (c.com) args.push_back("--run=" + std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM");
        args.push_back("BIG");
        BackgroundProcess hakobu(HAKOBU_BINARY, args, work.Path(), work.Path() + "/h.err");
        result = far.Serve(pace, hakobu.Pid(), RUN_LIMIT);
        const int code = hakobu.Wait(END_MS);
        err = hakobu.Err();
        return code;
    }

    ScratchDir work;
    std::string err;
};

TEST_P(FarEndPaceTest, EveryByteArrivesAndNoneCrossesCtsBeyondTheSlack) {
    FarEndResult got;
    EXPECT_EQ(Run(GetParam().pace, got), 0) << err;
    EXPECT_EQ(got.stream, Payload() + "\x1A") << err;
    EXPECT_EQ(got.overflowed, 0u);
    EXPECT_LE(got.crossed, CROSSING_BOUND);
}

const PaceCase CASES[] = {
    {"pty_echo", "pty", Echo(), "at", false},
    {"pty_slow_reader", "pty", SlowReader(), "at", false},
    {"tcp_echo", "tcp", Echo(), "at", false},
    {"tcp_chatter_10", "tcp", Chatter(10), "at", false},
    {"tcp_chatter_100", "tcp", Chatter(100), "at", false},
    {"tcp_chatter_1000", "tcp", Chatter(1000), "at", false},
    {"tcp_cts_pauses", "tcp", Pauses(), "at", false},
    {"tcp_slow_reader", "tcp", SlowReader(), "at", false},
    {"tcp_slow_chatty_echo", "tcp", SlowChattyEcho(), "at", false},
    {"tcp_junk_4800", "tcp", Junk(), "at", false},
    {"rfc2217_echo", "rfc2217", Echo(), "at", false},
    {"rfc2217_chatter_1000", "rfc2217", Chatter(1000), "at", false},
    {"rfc2217_cts_pauses", "rfc2217", Pauses(), "at", false},
    {"rfc2217_slow_chatty_echo", "rfc2217", SlowChattyEcho(), "at", false},
    {"pc98_pty_echo", "pty", Echo(), "pc98", false},
    {"pc98_tcp_slow_chatty_echo", "tcp", SlowChattyEcho(), "pc98", false},
    {"com_pty_slow_reader", "pty", SlowReader(), "at", true},
    {"com_tcp_slow_chatty_echo", "tcp", SlowChattyEcho(), "at", true},
    {"com_tcp_cts_pauses", "tcp", Pauses(), "at", true},
    {"com_pc98_tcp_slow_chatty_echo", "tcp", SlowChattyEcho(), "pc98", true},
    {"com_rfc2217_cts_pauses", "rfc2217", Pauses(), "at", true},
};

INSTANTIATE_TEST_SUITE_P(FarEnds, FarEndPaceTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A far end whose CTS blinks (off, and on again at once: two announcements
// in two writes, which may arrive apart) costs the stream no more than those
// moments: each blink is off on the emulated line for its own moment, not
// until the pacer's next look, so the program's test of CTS before each
// byte all but never meets one (one that does costs a one-second sample).
class CtsBlinks : public FarEndPaceTest {};

// How much longer the stream may take than with a quiet far end: a few per
// cent, and a few blinks met by the program's test of CTS (each a one-second
// sample): on a loaded host the far end's two writes may come apart by more
// than their moment. A blink kept off until the pacer's next look is met by
// the test nearly every time, a second each.
constexpr double BLINK_SLOWDOWN = 1.05;
constexpr double BLINKS_MET_SECONDS = 12;

double StreamSeconds(const FarEndResult& got) {
    return static_cast<double>(got.lastAt - got.firstAt) / NANOS_PER_SECOND;
}

TEST_P(CtsBlinks, EveryByteArrivesInAboutTheQuietTime) {
    FarEndResult quiet;
    ASSERT_EQ(Run(FarEndPace{}, quiet), 0) << err;
    ASSERT_EQ(quiet.stream, Payload() + "\x1A") << err;
    for (const int perSecond : {1, 10, 100, 1000}) {
        SCOPED_TRACE(std::to_string(perSecond) + " blinks a second");
        FarEndPace pace;
        pace.blinksPerSecond = perSecond;
        FarEndResult got;
        EXPECT_EQ(Run(pace, got), 0) << err;
        EXPECT_EQ(got.stream, Payload() + "\x1A") << err;
        EXPECT_LE(StreamSeconds(got), StreamSeconds(quiet) * BLINK_SLOWDOWN + BLINKS_MET_SECONDS);
    }
}

INSTANTIATE_TEST_SUITE_P(FarEnds, CtsBlinks,
                         ::testing::Values(PaceCase{"tcp", "tcp", {}, "at", false},
                                           PaceCase{"pc98_tcp", "tcp", {}, "pc98", false},
                                           PaceCase{"com_tcp", "tcp", {}, "at", true},
                                           PaceCase{"com_pc98_tcp", "tcp", {}, "pc98", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class StalledFarEnd : public FarEndPaceTest {};

// A far end that takes nothing while its CTS stays on: the program is not
// held for ever; hakobu queues what it sends, waits at the end for as long
// as the queue takes at the line's rate, then says how many bytes did not
// reach the far end and fails (status 3) rather than throwing them away.
TEST_P(StalledFarEnd, FailsTheRunAndTheBytesLeftAreNamed) {
    FarEndPace pace;
    pace.neverReads = true;
    FarEndResult got;
    EXPECT_EQ(Run(pace, got), 3) << err;
    EXPECT_NE(err.find("did not reach it"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(FarEnds, StalledFarEnd,
                         ::testing::Values(PaceCase{"tcp", "tcp", {}, "at", false},
                                           PaceCase{"rfc2217", "rfc2217", {}, "at", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The CTS wait, 60 samples a second apart, is a wall minute however fast
// the far end announces that its CTS stays off; the run then fails (status
// 3) without a byte having crossed. Slow: it waits the minute.
class SlowCtsWait : public FarEndPaceTest {};

TEST_P(SlowCtsWait, LastsAWallMinuteUnderChatter) {
    FarEndPace pace = Chatter(1000);
    pace.ctsNeverOn = true;
    FarEndResult got;
    EXPECT_EQ(Run(pace, got), 3) << err;
    EXPECT_EQ(got.stream, "");
    ASSERT_GT(got.portOpenAt, 0);
    ASSERT_GT(got.leftAt, got.portOpenAt);
    EXPECT_NEAR(static_cast<double>(got.leftAt - got.portOpenAt) / NANOS_PER_SECOND, 60.0, 1.2) << err;
}

INSTANTIATE_TEST_SUITE_P(FarEnds, SlowCtsWait, ::testing::Values(PaceCase{"tcp_chatter_1000", "tcp", {}, "at", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
