// A line that is gone ends the run at once: hakobu-organiser killed in the
// middle of a data stream or an upload, over TCP, RFC 2217 or a
// pseudo-terminal (whose name goes with it), and hakobu presses ESC for the user, says so in one
// message on a row of its own and ends with exit 3 within seconds, the
// screen holding no status line and nothing drawn over.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
constexpr int START_MS = 5000;

// The line kind, and whether the file is a data stream rather than an upload.
class LineGone : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(LineGone, APeerKilledMidTransferEndsTheRunAtOnce) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir work;
    work.Write("BIG.QDK", "QDK,T,\"big\"\r\n" + std::string(20000, 'b'));
    work.Write("BIN.QDK", "QDK,P,\"bin\"\r\nSHOW.TXT\r\nBIG.BIN\r\n");
    work.Write("SHOW.TXT", "shown\r\n");
    work.Write("BIG.BIN", std::string(20000, 'u'));
    const bool stream = std::get<1>(GetParam());
    BackgroundProcess organiser(ORGANISER_BINARY, {std::string("--line=") + std::get<0>(GetParam()), "--dir=got"},
                                work.Path(), work.Path() + "/organiser.err");
    const std::string line = organiser.ReadLine(START_MS);
    ASSERT_FALSE(line.empty()) << organiser.Err();
    TmuxSession tmux(work.Path());
    tmux.Type("export LC_ALL=C.UTF-8; clear; " + Quote(HAKOBU_BINARY) + " --yes --line=" + line +
              (stream ? " BIG" : " BIN") + "; echo \"EXIT=$? \"ended");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("left")) << tmux.Screen();  // the status line: under way
    ASSERT_TRUE(tmux.WaitFor("....")) << tmux.Screen();
    organiser.Signal(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
    const std::string screen = tmux.Screen();
    EXPECT_NE(screen.find("EXIT=3 ended"), std::string::npos) << screen;
    EXPECT_EQ(Count(screen, "; the transfer is stopped"), 1u) << screen;
    const size_t message = screen.find("; the transfer is stopped");
    const size_t rowStart = screen.rfind('\n', message) + 1;
    EXPECT_EQ(screen.compare(rowStart, 8, "hakobu: "), 0) << "not on a row of its own: " << screen;
    EXPECT_EQ(screen.find(" left"), std::string::npos) << "a status line stayed: " << screen;
    EXPECT_EQ(screen.find("B/s"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineGone,
    ::testing::Combine(::testing::Values("pty", "listen:127.0.0.1:0", "rfc2217-listen:127.0.0.1:0"), ::testing::Bool()),
    [](const auto& info) {
        const char kind = std::get<0>(info.param)[0];
        const std::string line = kind == 'p' ? "Pty" : kind == 'l' ? "Tcp" : "Rfc2217";
        return line + (std::get<1>(info.param) ? "Stream" : "Upload");
    });

}  // namespace
