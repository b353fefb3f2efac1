// No wait without a way out: when no key can come, hakobu presses ESC for
// the user after --give-up seconds of quiet on the line, says so on stderr,
// and the run ends as after a real ESC. The quiet counts in virtual time,
// so a silent organiser is given up at once.
#include <gtest/gtest.h>

#include "emulator/dos_names.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"

namespace {

// The run's output is compared byte for byte, so the expected text goes through Sjis to match the
// --encoding=sjis that these runs pass.
const std::string ABORTED = Sjis("\a*** 中断 ***\n");
const std::string LINK_ERROR = Sjis("\a*** 通信エラー ***\n");
// After a CTS wait that ran out, what to check.
const std::string CTS_OFF_60 =
    "hakobu: CTS was off for the last 60 s, so the organiser took nothing more: check that it is in its receive "
    "state (PC link for an add-in) and that the cable carries CTS\n";

// SetUp fills a fresh scratch folder before a test body runs: PHONE is a single data file, while
// GAMES is a list naming two more files, so a transfer of it can stop part way, at A.BIN.
class GiveUpE2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\",\"03-1234-5678\"\r\n");
        dir.Write("GAMES.QDK", "QDK,P,\"Games\"\r\nGAMES.TXT\r\nA.BIN\r\n");
        dir.Write("GAMES.TXT", "two games\r\n");
        dir.Write("A.BIN", std::string(600, 'a'));
    }
    // Takes both arguments by value because it changes them. A workDir or timeoutSeconds set by
    // the caller is overwritten; the stdin settings pass through.
    HakobuRun Run(std::vector<std::string> args, HakobuRunOptions options = {}) {
        args.insert(args.begin(), "--encoding=sjis");
        options.workDir = dir.Path();
        options.timeoutSeconds = 60;
        return RunHakobu(args, options);
    }
    ScratchDir dir;
};

TEST_F(GiveUpE2e, ASilentOrganiserIsGivenUpAndTheTransferEndsAsAborted) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        HakobuRunOptions input;
        const char* message;
    };
    // Without --yes the prompt needs an answer: returnKey supplies one RET and then has nothing
    // more to give, so no ESC can come from stdin during the transfer.
    HakobuRunOptions closed, returnKey;
    closed.stdinClosed = true;
    returnKey.stdinBytes = "\r";
    const Case cases[] = {
        {"--yes, stdin at its end, the default",
         {"--yes", "--organiser-fault=silent-after:2", "GAMES"},
         {},
         "hakobu: nothing on the line for 90 s; pressing ESC for you (--give-up=90)\n"
         "hakobu: 0 sent, 1 failed\n"},
        {"RET piped in, then the answer never comes",
         {"--organiser-fault=silent-after:2", "GAMES"},
         returnKey,
         "hakobu: nothing on the line for 90 s; pressing ESC for you (--give-up=90)\n"
         "hakobu: 0 sent, 1 failed\n"},
        {"stdin closed, --yes",
         {"--yes", "--give-up=30", "--organiser-fault=silent-after:2", "GAMES"},
         closed,
         "hakobu: nothing on the line for 30 s; pressing ESC for you (--give-up=30)\n"
         "hakobu: 0 sent, 1 failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HakobuRun run = Run(c.args, c.input);
        EXPECT_EQ(run.exitCode, 3);
        // A.BIN is the second file of GAMES, so GAMES.TXT got through before the silence, and the
        // abort text ends the line that A.BIN began.
        EXPECT_NE(run.out.find("A.BIN " + ABORTED), std::string::npos) << run.out;
        // Compares the whole of stderr, so a stray or repeated message fails too. GAMES counts as
        // one failure although it names two files.
        EXPECT_EQ(run.err, c.message);
    }
}

// The shorter limit decides how the wait ends: 20 s comes before the CTS wait's 60 s and gives the
// abort text, while the default of 90 s comes after it and gives the link error.
TEST_F(GiveUpE2e, AShorterLimitEndsAWaitForCtsBeforeItsOwnTimeOut) {
    HakobuRun run = Run({"--yes", "--give-up=20", "--organiser-fault=no-cts", "PHONE"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.out.find(ABORTED), std::string::npos) << run.out;
    // Without it, the wait's own 60 s come first.
    run = Run({"--yes", "--organiser-fault=no-cts", "PHONE"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.out.find(LINK_ERROR), std::string::npos) << run.out;
    EXPECT_EQ(run.err, CTS_OFF_60 + "hakobu: 0 sent, 1 failed\n");
    // A transfer that goes on is never given up, however long it takes.
    dir.Write("BIG.QDK", "QDK,T,\"Big\"\r\n" + std::string(4000, 'x'));
    run = Run({"--yes", "--give-up=1", "BIG"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(GiveUpE2e, APromptNeverHangsOnAClosedOrSilentInput) {
    HakobuRunOptions closed;
    closed.stdinClosed = true;
    // With no --yes the prompt is reached, and the end of input settles it without the give-up
    // message. A file not offered is no failure, hence exit code 0.
    HakobuRun run = Run({"PHONE"}, closed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "hakobu: 0 sent, 1 not offered (the input ran out)\n");
    EXPECT_EQ(run.out.find(Sjis("転送準備")) != std::string::npos, true) << run.out;

    HakobuRunOptions silent;
    // Held open, stdin gives neither a key nor an end of input, which leaves the limit to end the
    // prompt.
    silent.stdinHeldOpen = true;
    run = Run({"--give-up=1", "PHONE"}, silent);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err,
              "hakobu: no key at the prompt for 1 s; pressing ESC for you (--give-up=1)\n"
              "hakobu: 0 sent, 1 not offered (no key came for 1 s, --give-up=1)\n");
}

TEST_F(GiveUpE2e, TheMessageStartsALineOfItsOwnWhenStdoutAndStderrAreOne) {
    HakobuRunOptions shell;
    shell.binary = "/bin/sh";
    shell.workDir = dir.Path();
    // The shell takes the first argument after the command string as $0, here the hakobu binary.
    // 2>&1 joins the streams, and exec makes the exit code hakobu's own. Run cannot be used, as it
    // would put --encoding=sjis before -c.
    const HakobuRun merged = RunHakobu(
        {"-c", "exec \"$0\" --encoding=sjis --yes --organiser-fault=silent-after:2 GAMES 2>&1", HAKOBU_BINARY}, shell);
    EXPECT_EQ(merged.exitCode, 3);
    // The progress line "A.BIN " is still open when the wait is given up, so a newline must come
    // before the message.
    EXPECT_NE(merged.out.find("A.BIN \nhakobu: nothing on the line for 90 s; pressing ESC for you (--give-up=90)\n" +
                              ABORTED),
              std::string::npos)
        << merged.out;
}

TEST(GiveUpOption, TakesSecondsOrNever) {
    for (const char* bad : {"--give-up=0", "--give-up=-5", "--give-up=1000000", "--give-up=soon", "--give-up="}) {
        SCOPED_TRACE(bad);
        const HakobuRun run = RunHakobu({bad, "PHONE"});
        EXPECT_EQ(run.exitCode, 2);
        // Exit code 2 alone could come from another usage error; the option's name in the text
        // ties it to this one.
        EXPECT_NE(run.err.find("--give-up"), std::string::npos);
    }
}

}  // namespace
