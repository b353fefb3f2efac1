// hakobu --check as a user runs it: the program's own verdict on each file
// (the same message a real run prints), what it would send, and warnings
// that never refuse a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/run_hakobu.h"

namespace {

class CheckFiles : public ::testing::Test {
protected:
    HakobuRun Check(const std::vector<std::string>& files) {
        std::vector<std::string> args{"--encoding=utf-8", "--check"};
        args.insert(args.end(), files.begin(), files.end());
        return RunHakobu(args, "", dir.Path());
    }
    // What a real run prints for the file before its first prompt (or instead of it).
    std::string RealRun(const std::string& file) { return RunHakobu({"--encoding=utf-8", file}, "", dir.Path()).out; }
    ScratchDir dir;
};

TEST_F(CheckFiles, AcceptedFilesShowWhatWouldBeSentAndSendNothing) {
    dir.Write("PHONE.QDK", "QDK,T,\"Friends\"\r\n\"Yamada\",\"03\"\r\n");  // 15 data bytes
    dir.Write("GAME.QDK", "QDK,P,\"Games\"\r\nGAME.TXT\r\nA.BIN\r\nEMPTY.BIN\r\nBIG.BIN\r\n");
    dir.Write("GAME.TXT", "line one\r\nline two\r\n");
    dir.Write("A.BIN", std::string(253, 'a'));
    dir.Write("EMPTY.BIN", "");
    dir.Write("BIG.BIN", std::string(254, 'b'));
    const HakobuRun run = Check({"phone", "GAME"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "phone.QDK: accepted\n"
              "  category: T 電話帳\n"
              "  title: Friends\n"
              "  data: 15 bytes, 0.0 s at 9600 bit/s\n"
              "GAME.QDK: accepted\n"
              "  category: P Ａｄｄ ｉｎ\n"
              "  title: Games\n"
              "  display text (GAME.TXT):\n"
              "    line one\n"
              "    line two\n"
              "  upload: A.BIN, 253 bytes, 1 data packet(s)\n"
              "  upload: EMPTY.BIN, 0 bytes, 0 data packet(s)\n"
              "  upload: BIG.BIN, 254 bytes, 2 data packet(s)\n"
              "  time: 1.0 s at 9600 bit/s (with the virtual organiser's answers)\n");
    // No line is opened: a line nobody answers makes no difference.
    EXPECT_EQ(RunHakobu({"--check", "--line=tcp:127.0.0.1:9", "PHONE"}, "", dir.Path()).exitCode, 0);
}

TEST_F(CheckFiles, RefusedFilesGetExactlyTheProgramsMessageAndExitCode1) {
    dir.Write("GOOD.QDK", "QDK,S,\"ok\"\r\n");
    dir.Write("BAD.QDK", "QDX,T,\"x\"\r\n");
    dir.Write("ODD.QDK", "QDK,t,\"x\"\r\n");
    dir.Write("LOST.QDK", "QDK,P,\"x\"\r\nLOST.TXT\r\n");
    for (const std::string file : {"BAD", "ODD", "LOST", "NONE"}) {
        SCOPED_TRACE(file);
        const HakobuRun run = Check({"GOOD", file});
        EXPECT_EQ(run.exitCode, 1);
        const std::string refused = file + ": refused\n";
        const size_t at = run.out.find(refused);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_EQ(run.out.rfind("GOOD.QDK: accepted\n", 0), 0u) << run.out;
        // The verdict is the program's own: a real run prints the same.
        EXPECT_EQ(run.out.substr(at + refused.size()), RealRun(file));
    }
}

// A device or a FIFO is never read (/dev/zero would never end, a FIFO
// never open): named as a transfer file, a display file or a file to
// upload, it is refused before anything is sent, by --check and a real run.
TEST_F(CheckFiles, DevicesAndFifosAreRefusedWithoutBeingRead) {
    ASSERT_EQ(::mkfifo((dir.Path() + "/PIPE.QDK").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir.Path() + "/PIPE.BIN").c_str(), 0644), 0);
    dir.Write("SHOW.TXT", "shown\r\n");
    dir.Write("ZERO.QDK", "QDK,P,\"z\"\r\nSHOW.TXT\r\n/dev/zero\r\n");
    dir.Write("FIFO.QDK", "QDK,P,\"f\"\r\nSHOW.TXT\r\nPIPE.BIN\r\n");
    dir.Write("TTY.QDK", "QDK,P,\"t\"\r\n/dev/null\r\n");
    for (const std::string file : {"PIPE", "ZERO", "FIFO", "TTY"}) {
        SCOPED_TRACE(file);
        HakobuRunOptions options;
        options.workDir = dir.Path();
        options.timeoutSeconds = 10;
        const HakobuRun checked = RunHakobu({"--encoding=utf-8", "--check", file}, options);
        EXPECT_EQ(checked.exitCode, 1);
        EXPECT_NE(checked.out.find(file + ": refused\n"), std::string::npos) << checked.out;
        const HakobuRun sent = RunHakobu({"--encoding=utf-8", "--yes", file}, options);
        EXPECT_EQ(sent.exitCode, 1) << sent.out;
        EXPECT_EQ(checked.out.substr(checked.out.find('\n') + 1), sent.out);
    }
}

TEST_F(CheckFiles, VerdictsThatCannotBeWrittenAreAFailure) {
    dir.Write("PHONE.QDK", "QDK,T,\"Friends\"\r\n\"Yamada\"\r\n");
    HakobuRunOptions shell;
    shell.workDir = dir.Path();
    shell.binary = "/bin/sh";
    const HakobuRun run = RunHakobu({"-c", "exec \"$0\" --check PHONE > /dev/full", HAKOBU_BINARY}, shell);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "hakobu: cannot write the verdicts: No space left on device\n");
}

TEST_F(CheckFiles, WarningsNeverRefuse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string warning;
    };
    const std::string longTitle(130, 'T');
    const Case cases[] = {
        {"UTF8", "QDK,T,\"電話帳\"\r\n山田\r\n",
         "  warning: the text is UTF-8, not Shift-JIS: the organiser will show it garbled\n"},
        {"LF", "QDK,T,\"x\"\nA\nB\r\nC\n",
         "  warning: 2 line(s) of the data end in LF alone; the organiser expects CR LF\n"},
        {"EOF",
         "QDK,T,\"x\"\r\nAB\x1A"
         "CD\r\n",
         "  warning: a 1Ah at data byte 2 ends the stream on the organiser: it keeps 2 of the 7 bytes\n"},
        {"HEADER", "QDK,T,\"x\"" + std::string(300, ' ') + "\r\nD\r\n",
         "  warning: the header line has 309 bytes and the program reads 255 of a line: the rest of it, line end "
         "included, is sent as data\n"},
        {"TITLE", "QDK,T,\"" + longTitle + "\"\r\n",
         "  title: " + longTitle + "\n  shown as: " + longTitle.substr(0, 127) +
             "\n  warning: the title has 130 bytes and will be cut to 127\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(std::string(c.name) + ".QDK", c.bytes);
        const HakobuRun run = Check({c.name});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("warning"), run.out.rfind("warning")) << "only the one warning: " << run.out;
    }
}

// --check is the tool for an untrusted file: what it shows of the file can
// never drive the terminal, and a long transfer's time reads as m:ss.
TEST_F(CheckFiles, ControlBytesOfTheFileAreShownEscaped) {
    dir.Write("EVIL.QDK", "QDK,P,\"\x1b]0;PWNED\x07\x1b[2J\"\r\nSHOW\x1b[2J.TXT\r\nA\x1b[31m.BIN\r\n");
    dir.Write("SHOW\x1b[2J.TXT", "line \x1b[1mone\r\n");
    dir.Write("A\x1b[31m.BIN", "x");
    dir.Write("BIG.QDK", "QDK,T,\"big\"\r\n" + std::string(59998, 'A') + "\r\n");
    const HakobuRun run = Check({"EVIL", "BIG"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "EVIL.QDK: accepted\n"
              "  category: P Ａｄｄ ｉｎ\n"
              "  title: \\x1b]0;PWNED\\x07\\x1b[2J\n"
              "  display text (SHOW\\x1b[2J.TXT):\n"
              "    line \\x1b[1mone\n"
              "  upload: A\\x1b[31m.BIN, 1 bytes, 1 data packet(s)\n"
              "  time: 0.2 s at 9600 bit/s (with the virtual organiser's answers)\n"
              "BIG.QDK: accepted\n"
              "  category: T 電話帳\n"
              "  title: big\n"
              "  data: 60000 bytes, 1:03 at 9600 bit/s\n");
}

}  // namespace
