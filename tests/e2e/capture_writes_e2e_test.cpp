// A capture, or hakobu-capture's report, that cannot be written is said
// and fails the run, never a silent truncation; hakobu-capture refuses what
// is no capture at all.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_hakobu.h"

namespace {

// Makes writes fail on purpose and checks the exit code and the exact message of both hakobu and
// hakobu-capture. Each test also has a run that can write, which shows that the failure comes from
// the output alone. hakobu is started directly, while hakobu-capture goes through Shell(), whose
// command line can redirect its stdout.
const std::string CAPTURE_BINARY = std::string(HAKOBU_BINARY) + "-capture";

HakobuRun Shell(const std::string& command, const ScratchDir& dir) {
    HakobuRunOptions options;
    options.workDir = dir.Path();
    options.binary = "/bin/sh";
    return RunHakobu({"-c", command}, options);
}

TEST(CaptureWrites, ACaptureThatCannotBeWrittenFailsTheRun) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    // /dev/full opens like a file and fails on writing, so the error comes after the opening, when
    // the transfer can still go on.
    const HakobuRun full = RunHakobu({"--yes", "--capture=/dev/full", "--organiser-dir=got", "PHONE"}, "", dir.Path());
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "hakobu: cannot write the capture /dev/full: No space left on device; it is incomplete\n");
    EXPECT_EQ(dir.Read("got/stream-001.dat"), "\"Yamada\"\r\n\x1A") << "the transfer itself went";
    const HakobuRun written = RunHakobu({"--yes", "--capture=cable.txt", "PHONE"}, "", dir.Path());
    EXPECT_EQ(written.exitCode, 0) << written.err;
    // The failed capture shows on stderr and in the exit code; the console text stays the same.
    EXPECT_EQ(written.out, full.out);
}

TEST(CaptureWrites, HakobuCaptureRefusesWhatIsNoCaptureAndAReportItCannotWrite) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    dir.Write("EMPTY.txt", "");
    dir.MakeDir("folder");
    // The last two runs read this cable.txt, so there is no use going on without it.
    ASSERT_EQ(RunHakobu({"--yes", "--capture=cable.txt", "PHONE"}, "", dir.Path()).exitCode, 0);
    const struct {
        const char* name;
        const char* says;
    } refused[] = {
        {"PHONE.QDK", "hakobu-capture: PHONE.QDK is not a capture (it holds no record)\n"},
        {"EMPTY.txt", "hakobu-capture: EMPTY.txt is not a capture (it holds no record)\n"},
        {"folder", "hakobu-capture: cannot read folder: Is a directory\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const HakobuRun run = Shell("exec " + CAPTURE_BINARY + " " + r.name, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, r.says);
    }
    const HakobuRun full = Shell("exec " + CAPTURE_BINARY + " cable.txt > /dev/full", dir);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "hakobu-capture: cannot write the report: No space left on device\n");
    EXPECT_EQ(Shell("exec " + CAPTURE_BINARY + " cable.txt", dir).exitCode, 0);
}

}  // namespace
