// Closing the terminal in the middle of a run never leaves the line locked:
// hakobu runs on a pseudo-terminal from hakobu-organiser in a tmux window
// that is killed at a different moment each time (the shell's SIGHUP and
// the kernel's follow each other closely); after every run the device is no
// longer held for exclusive use, takes a lock, and has its settings as
// before. A slow case: about forty seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
const std::string PROMPT = "Skip";
constexpr int RUNS = 50;
constexpr int LAST_KILL_MS = 1500;

// Starts command in a new window of the session, at its next free index
// ("t:": a bare "t" now and then names window 0 and fails as in use);
// the pid of its process.
pid_t OpenWindow(TmuxSession& tmux, const std::string& dir, const std::string& name, const std::string& command) {
    const std::string pid = tmux.Command("new-window -d -P -F '#{pane_pid}' -t t: -c " + Quote(dir) + " -n " + name +
                                         " " + Quote("exec " + command));
    return static_cast<pid_t>(std::atoi(pid.c_str()));
}

bool WindowShows(TmuxSession& tmux, const std::string& name, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (tmux.Command("capture-pane -p -t t:" + name).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool GoneWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Exclusive use, whether a lock can be taken, and the settings of the device.
std::string DeviceState(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "cannot open";
    int exclusive = -1;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    const bool locks = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    termios t{};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return "exclusive=" + std::to_string(exclusive) + " locks=" + std::to_string(locks) + " " +
           std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " + std::to_string(t.c_cflag) + " " +
           std::to_string(t.c_lflag) + " " + std::to_string(cfgetospeed(&t));
}

TEST(KillWindow, AClosedTerminalNeverLeavesTheLineLocked) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir work;
    work.Write("MED.QDK", "QDK,T,\"med\"\r\n" + std::string(6000, 'm'));
    BackgroundProcess organiser(ORGANISER_BINARY, {"--line=pty", "--dir=got"}, work.Path(),
                                work.Path() + "/organiser.err");
    const std::string line = organiser.ReadLine(5000);
    ASSERT_FALSE(line.empty()) << organiser.Err();
    const std::string before = DeviceState(line);
    TmuxSession tmux(work.Path());
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE(run);
        const std::string name = "run" + std::to_string(run);
        const pid_t pid = OpenWindow(tmux, work.Path(), name, Quote(HAKOBU_BINARY) + " --line=" + line + " MED");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WindowShows(tmux, name, PROMPT)) << organiser.Err();
        tmux.Command("send-keys -t t:" + name + " Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(run * LAST_KILL_MS / RUNS));
        tmux.Command("kill-window -t t:" + name);
        ASSERT_TRUE(GoneWithin(pid, std::chrono::seconds(5)));
        EXPECT_EQ(DeviceState(line), before);
    }
}

}  // namespace
