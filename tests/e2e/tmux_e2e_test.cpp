// hakobu at a real terminal: a detached tmux session types the keys and
// reads the screen. The prompt must read right in UTF-8, RET, ESC and S
// must work, Ctrl-C must end the run, nothing typed may be echoed, and the terminal settings must be
// the same after the run as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "emulator/dos_names.h"
#include "tests/support/files.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string PROMPT = "転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）";

TEST(TmuxE2e, PromptKeysAndTerminalAsAPersonSeesThem) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("PHONE.QDK", Sjis("QDK,T,\"電話帳\"\r\n\"山田\",\"03-1234-5678\"\r\n"));
    dir.Write("PLAN.QDK", Sjis("QDK,S,\"予定\"\r\n\"2026/12/24\",\"18:00\"\r\n"));
    TmuxSession tmux(dir.Path());
    const std::string hakobu = Quote(HakobuRunOptions{}.binary);
    tmux.Type("export LC_ALL=C.UTF-8; stty -a > before.txt; " + hakobu +
              " --organiser-dir=kept PHONE PLAN; echo \"EXIT=$?\"; " + hakobu + " --quiet PLAN; echo \"EXIT=$?\"; " +
              hakobu + " PLAN; echo \"EXIT=$?\"; stty -a > after.txt; echo FINISHED\"\"-RUN");
    tmux.Press("Enter");

    ASSERT_TRUE(tmux.WaitFor(PROMPT)) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("【予定】"), std::string::npos);
    tmux.Type("xq7");  // ignored, and not echoed
    tmux.Type("S");
    ASSERT_TRUE(tmux.WaitFor("【電話帳】")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(PROMPT, 2));
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(PROMPT, 3)) << tmux.Screen();
    tmux.Press("Escape");
    ASSERT_TRUE(tmux.WaitFor(PROMPT, 4)) << tmux.Screen();
    tmux.Press("C-c");  // ends the run through SIGINT, terminal put back
    // The typed command holds FINISHED""-RUN, so only the echo matches.
    ASSERT_TRUE(tmux.WaitFor("FINISHED-RUN")) << tmux.Screen();

    const std::string screen = tmux.Screen();
    EXPECT_EQ(Count(screen, "EXIT=0"), 2u) << screen;
    // The target first and a summary line for the runs that neither --quiet
    // nor a signal ended.
    EXPECT_EQ(Count(screen, "hakobu: 1 sent to the built-in virtual organiser (no --line), 1 skipped\nEXIT=0"), 1u)
        << screen;
    EXPECT_EQ(Count(screen, "hakobu: to the built-in virtual organiser (no --line)\n"), 2u) << screen;
    EXPECT_EQ(Count(screen, "hakobu: "), 4u) << screen;  // and "stopped by Interrupt"
    EXPECT_EQ(Count(screen, "EXIT=130"), 1u) << screen;
    const std::string afterPrompt = screen.substr(screen.find(PROMPT));
    EXPECT_EQ(afterPrompt.find("xq7"), std::string::npos) << screen;
    EXPECT_EQ(dir.Read("kept/stream-001.dat"), Sjis("\"山田\",\"03-1234-5678\"\r\n") + "\x1A");
    EXPECT_EQ(ReadFile(dir.Path() + "/after.txt"), ReadFile(dir.Path() + "/before.txt"));
    EXPECT_NE(ReadFile(dir.Path() + "/before.txt").find(" echo "), std::string::npos);
}

}  // namespace

namespace {

// The program: the built-in one, or HAKOBU.COM on either machine's processor.
class EscAtATerminal : public testing::TestWithParam<const char*> {};

TEST_P(EscAtATerminal, AbortsATransferUnderYes) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("GAMES.QDK", "QDK,P,\"Games\"\r\nGAMES.TXT\r\nA.BIN\r\n");
    dir.Write("GAMES.TXT", "two games\r\n");
    dir.Write("A.BIN", std::string(600, 'a'));
    TmuxSession tmux(dir.Path());
    const std::string machine = GetParam();
    const std::string program = machine.empty() ? ""
                                                : " --run=" + Quote(std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM") +
                                                      " --machine=" + machine;
    // The organiser falls silent and nothing gives up for the user: only ESC ends the wait.
    tmux.Type("export LC_ALL=C.UTF-8; " + Quote(HakobuRunOptions{}.binary) + program +
              " --yes --give-up=never --organiser-fault=silent-after:2 GAMES; echo \"EXIT=$?-\"\"END\"");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("A.BIN")) << tmux.Screen();
    tmux.Press("Escape");
    // The typed command holds -""END, so only the echo matches.
    ASSERT_TRUE(tmux.WaitFor("-END")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_NE(screen.find("A.BIN *** 中断 ***"), std::string::npos) << screen;
    EXPECT_NE(screen.find("hakobu: 0 sent to the built-in virtual organiser (no --line), 1 failed\nEXIT=3-END"),
              std::string::npos)
        << screen;
}

INSTANTIATE_TEST_SUITE_P(Programs, EscAtATerminal, testing::Values("", "at", "pc98"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string machine = info.param;
                             return machine.empty() ? "BuiltIn" : machine == "at" ? "HakobuComAt" : "HakobuComPc98";
                         });

}  // namespace

namespace {

TEST(TmuxE2e, CtrlZGivesTheShellItsTerminalAndFgMakesItRawAgain) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("PLAN.QDK", "QDK,S,\"Plan\"\r\n\"2026/12/24\",\"18:00\"\r\n");
    TmuxSession tmux(dir.Path());
    tmux.Type("export LC_ALL=C.UTF-8; stty -a > before.txt; " + Quote(HakobuRunOptions{}.binary) + " PLAN");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor(PROMPT)) << tmux.Screen();
    tmux.Press("C-z");
    tmux.Type("stty -a > stopped.txt; echo STOPPED\"\"-SAVED");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("STOPPED-SAVED")) << tmux.Screen();
    tmux.Type("fg");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("PLAN", 3)) << tmux.Screen();  // the shell names the job it continues
    // Raw again: ESC reaches the prompt at once, nothing is echoed.
    tmux.Type("x");
    tmux.Press("Escape");
    ASSERT_TRUE(tmux.WaitFor("\n#", 3)) << tmux.Screen();  // the shell's prompt: the run has ended
    tmux.Type("echo \"EXIT=$?\"\"-END\"");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("-END", 2)) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_NE(screen.find("EXIT=0-END"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("^["), std::string::npos) << screen;
    EXPECT_EQ(dir.Read("stopped.txt"), dir.Read("before.txt"));
}

}  // namespace
