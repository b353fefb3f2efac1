// hakobu --run at its edges: a program that never looks at the keyboard
// still ends on one stop signal, FILEs a DOS command tail cannot carry are
// refused before anything runs, and a long transfer under HAKOBU.COM (which
// patches its own code on every DOS call, so the core translates that block
// again each time) runs to its end on both machines with what the organiser
// kept whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"

namespace {

const std::string HAKOBU_COM = std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM";
constexpr int WAIT_MS = 5000;

TEST(RunProgram, OneStopSignalEndsAProgramThatNeverPolls) {
    ScratchDir dir;
    dir.Write("LOOP.COM", "\xEB\xFE");  // jmp $
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--run=LOOP.COM", "PHONE"}, dir.Path(),
                                 dir.Path() + "/err.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the loop
        hakobu.Signal(signal);
        EXPECT_EQ(hakobu.Wait(WAIT_MS), 128 + signal) << hakobu.Err();
        EXPECT_EQ(hakobu.Err(), std::string("hakobu: stopped by ") + ::strsignal(signal) + "\n");
    }
}

TEST(RunProgram, FilesATailCannotCarryAreAUsageError) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    const struct {
        std::string file;
        std::string named;
    } cases[] = {
        {"PHONE SCHEDULE", "'PHONE SCHEDULE' holds a blank"},
        {"PHONE\tSCHEDULE", "holds a blank, a tab or a CR"},
        {"PHONE\rX", "holds a blank, a tab or a CR"},
        {std::string(130, 'P'), "longer than DOS's 126 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HakobuRun run = RunHakobu({"--yes", "--run=" + HAKOBU_COM, "--", c.file}, "", dir.Path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

// A slow case, about a minute on each machine: the transfer that once
// filled the core's translation buffer (and crashed) well before its end.
class LongRun : public ::testing::TestWithParam<const char*> {};

TEST_P(LongRun, FourMebibytesUnderHakobuComArriveWhole) {
    ScratchDir dir;
    std::string data;
    const std::string line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    while (data.size() < (4u << 20)) data += line;
    dir.Write("BIG.QDK", "QDK,R,\"big\"\r\n" + data);
    HakobuRunOptions options;
    options.workDir = dir.Path();
    options.timeoutSeconds = 280;
    const HakobuRun run = RunHakobu({"--yes", "--quiet", std::string("--machine=") + GetParam(), "--run=" + HAKOBU_COM,
                                     "--organiser-dir=got", "BIG"},
                                    options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(dir.Read("got/stream-001.dat") == data + "\x1A") << "the stream differs";
}

INSTANTIATE_TEST_SUITE_P(Machines, LongRun, ::testing::Values("at", "pc98"));

}  // namespace
