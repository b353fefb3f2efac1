// The status line as a person sees it: a transfer over a real line (to
// hakobu-organiser on a pseudo-terminal, in real time) typed at a terminal.
// It shows while the file goes, is gone when the transfer ends, leaves the
// program's dots as they are, is absent when stderr is a file, and stdout's
// bytes are the same either way.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
constexpr int START_MS = 5000;
// Six chunks at 960 bytes a second: long enough to see the line redrawn.
constexpr size_t DATA_BYTES = 1500;
const std::string DOTS = "......";

TEST(ProgressAtATerminal, ShownWhileSendingGoneAfterAbsentForAFileStdoutUnchanged) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir work;
    work.Write("DATA.QDK", "QDK,T,\"Data\"\r\n" + std::string(DATA_BYTES, 'd'));
    BackgroundProcess organiser(ORGANISER_BINARY, {"--line=pty", "--dir=got"}, work.Path(),
                                work.Path() + "/organiser.err");
    const std::string line = organiser.ReadLine(START_MS);
    ASSERT_FALSE(line.empty()) << organiser.Err();
    // The line is named first and in the summary.
    const std::string first = "hakobu: on " + line + "\n";
    const std::string summary = "hakobu: 1 sent on " + line;
    TmuxSession tmux(work.Path());
    const std::string hakobu = "export LC_ALL=C.UTF-8; " + Quote(HAKOBU_BINARY) + " --yes --line=" + line + " DATA";

    // stdout and stderr on the terminal: the status sits below the dots.
    tmux.Type(hakobu + "; echo \"EXIT=$? \"shared");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("KiB of")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("DATA.QDK"), std::string::npos) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 shared")) << tmux.Screen();
    std::string screen = tmux.Screen();
    EXPECT_EQ(screen.find("KiB of"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n" + DOTS + "\n" + summary + "\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("shared\n" + first), std::string::npos) << screen;

    // stdout to a file: the status line alone on stderr's row.
    tmux.Type("clear; " + hakobu + " > tty.out; echo \"EXIT=$? \"alone");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("KiB of")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 alone")) << tmux.Screen();
    screen = tmux.Screen();
    EXPECT_EQ(screen.find("KiB of"), std::string::npos) << screen;
    EXPECT_NE(screen.find(summary), std::string::npos) << screen;

    // stderr to a file: no status line and no summary.
    tmux.Type(hakobu + " > file.out 2> file.err; echo \"EXIT=$? \"file");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 file")) << tmux.Screen();
    EXPECT_EQ(work.Read("file.err").find("KiB"), std::string::npos) << work.Read("file.err");
    EXPECT_EQ(work.Read("file.err").find("sent"), std::string::npos) << work.Read("file.err");
    EXPECT_NE(work.Read("file.out").find(DOTS + "\n"), std::string::npos) << work.Read("file.out");
    EXPECT_EQ(work.Read("tty.out"), work.Read("file.out"));
}

}  // namespace
