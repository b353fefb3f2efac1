// A capture, a port trace, stdout, or hakobu-capture's report, that cannot
// be written is said and fails the run, never a silent truncation (the
// transfer itself goes on); hakobu-capture refuses what is no capture at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_hakobu.h"

namespace {

// The report tool's path is the main binary's with a suffix, so the build must leave both in the
// same folder. The path goes unquoted into shell commands below, so it must hold no blanks or
// shell characters.
const std::string CAPTURE_BINARY = std::string(HAKOBU_BINARY) + "-capture";

// RunHakobu starts /bin/sh in place of hakobu, which gives a case redirections and ulimit. The
// scratch folder is the working folder, so relative names such as got and cable.txt land there.
HakobuRun Shell(const std::string& command, const ScratchDir& dir) {
    HakobuRunOptions options;
    options.workDir = dir.Path();
    options.binary = "/bin/sh";
    return RunHakobu({"-c", command}, options);
}

TEST(CaptureWrites, ACaptureThatCannotBeWrittenFailsTheRun) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    // /dev/full opens like any device but fails each write with "No space left on device", so the
    // capture fails only once bytes are written.
    const HakobuRun full = RunHakobu({"--yes", "--capture=/dev/full", "--organiser-dir=got", "PHONE"}, "", dir.Path());
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "hakobu: cannot write the capture /dev/full: No space left on device; it is incomplete\n");
    EXPECT_EQ(dir.Read("got/stream-001.dat"), "\"Yamada\"\r\n\x1A") << "the transfer itself went";
    const HakobuRun written = RunHakobu({"--yes", "--capture=cable.txt", "PHONE"}, "", dir.Path());
    EXPECT_EQ(written.exitCode, 0) << written.err;
    // The same console bytes with a working capture show that the failure changed the exit code
    // and stderr, not the dialogue.
    EXPECT_EQ(written.out, full.out);
}

// A full device, a file that takes no writes, and the file size limit
// (whose SIGXFSZ is no stop of the run).
TEST(CaptureWrites, EveryFileAndStreamOfTheRunThatCannotBeWrittenFailsIt) {
    ScratchDir dir;
    // Under the limit of 512 bytes that ulimit -f 1 sets, which its capture and trace are not.
    std::string data;
    // 15 lines of 25 bytes make 375, and the closing 1Ah makes a kept stream of 376 bytes, so the
    // organiser's file stays clear of the limit.
    for (int i = 0; i < 15; ++i) data += "\"Yamada\",\"03-1234-5678\"\r\n";
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n" + data);
    const std::string hakobu = std::string(HAKOBU_BINARY) + " --yes --organiser-dir=got ";
    // `says` is the whole of stderr for a case. `sends` is false where only help or version text
    // is asked for and no stream can be expected.
    const struct {
        std::string command;
        std::string says;
        bool sends;
    } cases[] = {
        {hakobu + "--trace-ports=/dev/full PHONE",
         "hakobu: cannot write the port trace /dev/full: No space left on device; it is incomplete\n", true},
        {hakobu + "--trace-ports=/proc/version PHONE",
         "hakobu: cannot write the port trace /proc/version: Input/output error; it is incomplete\n", true},
        {"ulimit -f 1; " + hakobu + "--trace-ports=ports.txt PHONE",
         "hakobu: cannot write the port trace ports.txt: File too large; it is incomplete\n", true},
        {"ulimit -f 1; " + hakobu + "--capture=cable.txt PHONE",
         "hakobu: cannot write the capture cable.txt: File too large; it is incomplete\n", true},
        {hakobu + "PHONE >/dev/full", "hakobu: cannot write stdout: No space left on device; it is incomplete\n", true},
        {std::string(HAKOBU_BINARY) + " --help >/dev/full",
         "hakobu: cannot write stdout: No space left on device; it is incomplete\n", false},
        {std::string(HAKOBU_BINARY) + " --version >/dev/full",
         "hakobu: cannot write stdout: No space left on device; it is incomplete\n", false},
        {std::string(HAKOBU_BINARY) + "-organiser --help >/dev/full",
         "hakobu-organiser: cannot write stdout: No space left on device\n", false},
        {std::string(HAKOBU_BINARY) + "-organiser --version >/dev/full",
         "hakobu-organiser: cannot write stdout: No space left on device\n", false},
        {std::string(HAKOBU_BINARY) + "-capture --help >/dev/full",
         "hakobu-capture: cannot write the help: No space left on device\n", false},
        {std::string(HAKOBU_BINARY) + "-capture --version >/dev/full",
         "hakobu-capture: cannot write the version: No space left on device\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A stream-001.dat left by the case before would let the check below pass without any
        // transfer.
        std::filesystem::remove_all(dir.Path() + "/got");
        // The order of the redirections matters: stderr first takes over the captured stdout, then
        // stdout is thrown away, so run.out holds the messages alone. Swapped, both would go to
        // /dev/null. A case's own >/dev/full still applies to its command.
        const HakobuRun run = Shell("exec 2>&1 >/dev/null; " + c.command, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.says);
        if (c.sends) {
            EXPECT_EQ(dir.Read("got/stream-001.dat"), data + "\x1A") << "the transfer itself went";
        }
    }
}

TEST(CaptureWrites, HakobuCaptureRefusesWhatIsNoCaptureAndAReportItCannotWrite) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    dir.Write("EMPTY.txt", "");
    dir.MakeDir("folder");
    // This makes the one real capture that the last checks read, so the test stops here if it
    // cannot be made.
    ASSERT_EQ(RunHakobu({"--yes", "--capture=cable.txt", "PHONE"}, "", dir.Path()).exitCode, 0);
    // The three refusals differ in kind: text without a record, no bytes at all, and a folder,
    // which fails at reading with its own system message.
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
    // The same capture with a writable stdout exits with 0, so the failure above came from the
    // device and not from the capture's content.
    EXPECT_EQ(Shell("exec " + CAPTURE_BINARY + " cable.txt", dir).exitCode, 0);
}

}  // namespace
