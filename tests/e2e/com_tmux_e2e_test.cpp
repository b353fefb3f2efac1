// HAKOBU.COM on the emulated machines' processor at a real terminal: the keys
// a person types in a tmux session reach the DOS program's own key reads at
// its prompts, on both machines, and the terminal is as it was afterwards.
// (ESC typed mid-transfer: tmux_e2e_test.cpp, for both programs.)
#include <gtest/gtest.h>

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

std::string RunCom(const std::string& machine) {
    return Quote(HakobuRunOptions{}.binary) + " --run=" + Quote(std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM") +
           " --machine=" + machine;
}

class ComAtATerminal : public testing::TestWithParam<const char*> {};

TEST_P(ComAtATerminal, PromptKeysReachTheDosProgram) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("PHONE.QDK", Sjis("QDK,T,\"電話帳\"\r\n\"山田\",\"03-1234-5678\"\r\n"));
    dir.Write("PLAN.QDK", Sjis("QDK,S,\"予定\"\r\n\"2026/12/24\",\"18:00\"\r\n"));
    TmuxSession tmux(dir.Path());
    tmux.Type("export LC_ALL=C.UTF-8; stty -a > before.txt; " + RunCom(GetParam()) +
              " --organiser-dir=kept PHONE PLAN; echo \"EXIT=$?\"; stty -a > after.txt; echo FINISHED\"\"-RUN");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor(PROMPT)) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("【予定】"), std::string::npos);
    tmux.Type("S");
    ASSERT_TRUE(tmux.WaitFor("【電話帳】")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(PROMPT, 2)) << tmux.Screen();
    tmux.Press("Enter");
    // The typed command holds FINISHED""-RUN, so only the echo matches.
    ASSERT_TRUE(tmux.WaitFor("FINISHED-RUN")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_NE(screen.find("hakobu: 1 sent to the built-in virtual organiser (no --line), 1 skipped\nEXIT=0"),
              std::string::npos)
        << screen;
    EXPECT_EQ(dir.Read("kept/stream-001.dat"), Sjis("\"山田\",\"03-1234-5678\"\r\n") + "\x1A");
    EXPECT_EQ(ReadFile(dir.Path() + "/after.txt"), ReadFile(dir.Path() + "/before.txt"));
}

INSTANTIATE_TEST_SUITE_P(BothMachines, ComAtATerminal, testing::Values("at", "pc98"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
