// The status line at a terminal of 80 and of 40 columns, with the built-in
// organiser (which sends far faster than the line it stands for) and over a
// pseudo-terminal to hakobu-organiser: its rate and time left are in the
// time the user waits, it fits its row, and on a narrow one the file name
// is cut while the share and the time left stay.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "host/host_console.h"
#include "host/transfer_progress.h"
#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
const std::string NAME = "A-LONG-NAME-FOR-A-TRANSFER-FILE.QDK";

// The row of the screen the status line is on, or "".
std::string StatusRow(const std::string& screen) {
    const size_t left = screen.rfind(" left");
    if (left == std::string::npos) return "";
    const size_t start = screen.rfind('\n', left) + 1;
    return screen.substr(start, screen.find('\n', left) - start);
}

// The share the row shows ("47%" after two blanks), or -1.
int Share(const std::string& row) {
    const size_t percent = row.find('%');
    const size_t start = row.rfind("  ", percent);
    if (percent == std::string::npos || start == std::string::npos || percent == start + 2) return -1;
    const std::string digits = row.substr(start + 2, percent - start - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
}

// The last part of the row: the time left ("0:04 left").
std::string TimeLeft(const std::string& row) {
    const size_t start = row.rfind("  ");
    return start == std::string::npos ? row : row.substr(start + 2);
}

// The line (the built-in organiser or a pseudo-terminal) and the columns.
class StatusLine : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(StatusLine, ShowsWallTimeAndFitsItsRow) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const bool builtIn = std::get<0>(GetParam());
    const int columns = std::get<1>(GetParam());
    ScratchDir work;
    // About three seconds either way: 2 MiB to the built-in organiser
    // (36 minutes at 9600 bit/s), 3 KiB over the pseudo-terminal.
    work.Write(NAME, "QDK,T,\"s\"\r\n" + std::string(builtIn ? 2u << 20 : 3000, 's'));
    std::unique_ptr<BackgroundProcess> organiser;
    std::string line = "organiser";
    if (!builtIn) {
        organiser =
            std::make_unique<BackgroundProcess>(ORGANISER_BINARY, std::vector<std::string>{"--line=pty", "--dir=got"},
                                                work.Path(), work.Path() + "/organiser.err");
        line = organiser->ReadLine(5000);
        ASSERT_FALSE(line.empty()) << organiser->Err();
    }
    TmuxSession tmux(work.Path(), columns);
    tmux.Type("export LC_ALL=C.UTF-8; clear; " + Quote(HAKOBU_BINARY) + " --yes --line=" + line + " " + NAME +
              "; echo \"EXIT=$? \"sent");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("% ")) << tmux.Screen();
    std::string row;
    for (int look = 0; look < 100 && Share(row) <= 0; ++look) {
        row = StatusRow(tmux.Screen());
    }
    SCOPED_TRACE("status row: " + row);
    EXPECT_LT(CellsOf(row), static_cast<size_t>(columns));
    EXPECT_GT(Share(row), 0);
    const std::string left = TimeLeft(row);
    // Under a minute (how many seconds depends on the build and the host);
    // the line's own time would be over half an hour for the built-in run.
    EXPECT_TRUE(left.size() == 9 && left.rfind("0:", 0) == 0 && left.compare(4, 5, " left") == 0)
        << "not the few seconds of wall time left: " << left;
    if (columns >= 80) {
        EXPECT_EQ(row.rfind(NAME + "  ", 0), 0u);
        EXPECT_NE(row.find(" of "), std::string::npos);
    } else {
        EXPECT_EQ(row.find(NAME), std::string::npos) << "the name is cut";
        EXPECT_EQ(row.rfind(NAME.substr(0, 6), 0), 0u);
    }
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 sent")) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find(" left"), std::string::npos) << tmux.Screen();
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusLine, ::testing::Combine(::testing::Bool(), ::testing::Values(80, 40)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "BuiltIn" : "Pty") +
                                    std::to_string(std::get<1>(info.param)) + "Columns";
                         });

// What the line waits for shows in place of the rate: CTS held off by the
// organiser (over TCP, which carries it), and an organiser that stopped
// answering (on a pseudo-terminal). ESC ends each wait.
TEST(StatusLineWaits, ACtsWaitAndASilentOrganiserAreShown) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir work;
    for (const char* f : {"PHONE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"})
        work.Write(f, ReadFile(SAMPLES + f));
    work.Write("P\x1b[7mH.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
    const struct {
        const char* line;
        const char* fault;
        const char* file;
        std::string shown;
    } cases[] = {
        // A name with an escape sequence in it (the shell's glob finds it) is
        // shown escaped.
        {"--line=listen:127.0.0.1:0", "--organiser-fault=no-cts", "P*H.QDK",
         "P\\x1b[7mH.QDK  0 B of 277 B  0%  waiting for the organiser: CTS off 2 s"},
        {"--line=pty", "--organiser-fault=silent-after:2", "GAMES", "  no answer for 2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        BackgroundProcess organiser(ORGANISER_BINARY, {c.line, "--dir=got", c.fault}, work.Path(),
                                    work.Path() + "/organiser.err");
        const std::string line = organiser.ReadLine(5000);
        ASSERT_FALSE(line.empty()) << organiser.Err();
        TmuxSession tmux(work.Path());
        tmux.Type("export LC_ALL=C.UTF-8; clear; " + Quote(HAKOBU_BINARY) + " --yes --line=" + line + " " + c.file +
                  "; echo \"EXIT=$? \"ended");
        tmux.Press("Enter");
        ASSERT_TRUE(tmux.WaitFor(c.shown)) << tmux.Screen();
        tmux.Press("Escape");
        ASSERT_TRUE(tmux.WaitFor("EXIT=3 ended")) << tmux.Screen();
        EXPECT_EQ(tmux.Screen().find(c.shown), std::string::npos) << tmux.Screen();
    }
}

TEST(StatusFormats, SizesAndTimes) {
    const std::pair<uint64_t, const char*> sizes[] = {{0, "0 B"},
                                                      {1023, "1023 B"},
                                                      {1024, "1.0 KiB"},
                                                      {(10u << 20) - 1, "10240.0 KiB"},
                                                      {10u << 20, "10.0 MiB"},
                                                      {30u << 20, "30.0 MiB"}};
    for (const auto& [bytes, shown] : sizes) EXPECT_EQ(StatusBytes(bytes), shown);
    const std::pair<uint64_t, const char*> times[] = {
        {0, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {40485, "11:14:45"}};
    for (const auto& [seconds, shown] : times) EXPECT_EQ(StatusDuration(seconds), shown);
}

}  // namespace
