// hakobu on a real line as a person uses it: typed at a terminal (a tmux
// session) while hakobu-organiser sits at the far end of a pseudo-terminal
// or a TCP connection. RET at the prompt sends a file of many chunks, ESC
// during a transfer aborts it, and SIGTERM at the prompt ends the run with
// the terminal and the line put back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "tests/support/tmux_session.h"
#include "tests/support/tty_state.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
const std::string PROMPT = "転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）";
const std::string ABORTED = "*** 中断 ***";
constexpr int START_MS = 5000;

// A data file of several 256-byte chunks, and the stream the organiser keeps of it.
std::string DataFile(size_t bytes) {
    std::string text = "QDK,T,\"real\"\r\n";
    for (size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + i % 23);
    return text;
}

std::string LineSettings(const std::string& path) {
    if (path.rfind("/dev/", 0) != 0) return "";
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " + std::to_string(t.c_cflag) + " " +
           std::to_string(t.c_lflag) + " " + std::to_string(cfgetospeed(&t));
}

// What the organiser kept under name once it has written it all (it takes
// the last bytes off the line a little after hakobu has ended).
std::string KeptWhenComplete(const ScratchDir& work, const std::string& name, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string kept = work.Read(name);
    while (kept.size() < size && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kept = work.Read(name);
    }
    return kept;
}

// Waits until the terminal at path (a line ending its name) reads keys one by one.
bool WaitForRaw(std::string path) {
    path.erase(path.find_last_not_of('\n') + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        termios t{};
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool raw = fd >= 0 && ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
        if (fd >= 0) ::close(fd);
        if (raw) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The line, and whether the program is HAKOBU.COM on the processor rather
// than the built-in one.
class RealLineAtATerminal : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        work.Write("SMALL.QDK", DataFile(1500));
        work.Write("MID.QDK", DataFile(8000));
        work.Write("BIG.QDK", DataFile(20000));
        organiser = std::make_unique<BackgroundProcess>(
            ORGANISER_BINARY, std::vector<std::string>{std::string("--line=") + std::get<0>(GetParam()), "--dir=got"},
            work.Path(), work.Path() + "/organiser.err");
        line = organiser->ReadLine(START_MS);
        ASSERT_FALSE(line.empty()) << organiser->Err();
        tmux = std::make_unique<TmuxSession>(work.Path());
        tmux->Type("export LC_ALL=C.UTF-8; stty -a > before.txt");
        tmux->Press("Enter");
    }

    // Starts hakobu on FILE in the session; it shows its process id and,
    // when it has ended, "EXIT=<status> <label>".
    void Start(const std::string& file, const std::string& label) {
        const std::string run =
            std::get<1>(GetParam()) ? " --run=" + Quote(std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM") : "";
        tmux->Type("sh -c 'echo PID=$$; exec \"$0\" \"$@\"' " + Quote(HAKOBU_BINARY) + run + " --line=" + line + " " +
                   file + "; echo \"EXIT=$? \"" + label);
        tmux->Press("Enter");
        ASSERT_TRUE(tmux->WaitFor(PROMPT, ++prompts)) << tmux->Screen();
    }

    pid_t LastPid() {
        const std::string screen = tmux->Screen();
        return static_cast<pid_t>(std::atoi(screen.c_str() + screen.rfind("PID=") + 4));
    }

    ScratchDir work;
    std::unique_ptr<BackgroundProcess> organiser;
    std::string line;
    std::unique_ptr<TmuxSession> tmux;
    size_t prompts = 0;
};

TEST_P(RealLineAtATerminal, ReturnSendsEscapeAbortsSigtermPutsAllBack) {
    const std::string lineBefore = LineSettings(line);
    Start("SMALL", "sent");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor("EXIT=0 sent")) << tmux->Screen() << organiser->Err();
    const std::string stream = StreamOf(DataFile(1500));
    EXPECT_EQ(KeptWhenComplete(work, "got/stream-001.dat", stream.size()), stream);

    Start("BIG", "aborted");
    const size_t dots = Count(tmux->Screen(), ".");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor(".", dots + 2)) << tmux->Screen();  // under way
    tmux->Press("Escape");
    ASSERT_TRUE(tmux->WaitFor("EXIT=3 aborted")) << tmux->Screen();
    EXPECT_EQ(Count(tmux->Screen(), ABORTED), 1u) << tmux->Screen();

    Start("SMALL", "stopped");
    ::kill(LastPid(), SIGTERM);
    ASSERT_TRUE(tmux->WaitFor("EXIT=143 stopped")) << tmux->Screen();
    tmux->Type("stty -a > after.txt; echo SETTINGS\"\"-KEPT");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor("SETTINGS-KEPT")) << tmux->Screen();
    EXPECT_EQ(work.Read("after.txt"), work.Read("before.txt"));
    EXPECT_EQ(LineSettings(line), lineBefore);
}

// Ctrl-Z in the middle of a transfer waits for its end, and says so on the
// status line: the organiser keeps the stream whole and alone, the line (its
// settings, exclusive use and lock) and the terminal are put back while
// hakobu is stopped, and fg ends the run as
// if nothing had happened; the same for an add-in's upload. No status line
// is left beside the shell's word.
TEST_P(RealLineAtATerminal, CtrlZInATransferStopsOnceItHasEnded) {
    const std::string lineBefore = LineSettings(line);
    Start("MID", "ended");
    const size_t dots = Count(tmux->Screen(), ".");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor(".", dots + 2)) << tmux->Screen();  // under way
    tmux->Press("C-z");
    ASSERT_TRUE(tmux->WaitFor("Ctrl-Z: stopping when this transfer ends")) << tmux->Screen();
    ASSERT_TRUE(tmux->WaitFor("Stopped")) << tmux->Screen();
    const std::string stream = StreamOf(DataFile(8000));
    EXPECT_EQ(KeptWhenComplete(work, "got/stream-001.dat", stream.size()), stream);
    EXPECT_EQ(LineSettings(line), lineBefore);
    if (line.rfind("/dev/", 0) == 0) {
        EXPECT_FALSE(Exclusive(line));
        EXPECT_FALSE(Locked(line));
    }
    tmux->Type("stty -a > stopped.txt; echo STOPPED\"\"-SAVED");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor("STOPPED-SAVED")) << tmux->Screen();
    EXPECT_EQ(work.Read("stopped.txt"), work.Read("before.txt"));
    tmux->Type("fg");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor("hakobu: 1 sent on " + line + "\n")) << tmux->Screen();
    const std::string screen = tmux->Screen();
    const std::string stopped = screen.substr(screen.rfind('\n', screen.find("Stopped")) + 1);
    EXPECT_EQ(stopped.find("B/s"), std::string::npos) << screen;
    EXPECT_EQ(stopped.find("Ctrl-Z:"), std::string::npos) << screen;
    EXPECT_FALSE(std::filesystem::exists(work.Path() + "/got/stream-002.dat")) << organiser->Err();
    EXPECT_EQ(organiser->Err().find("incomplete"), std::string::npos) << organiser->Err();

    // An add-in's upload the same: it goes on to its end, never stalled.
    work.Write("BIN.QDK", "QDK,P,\"bin\"\r\nSHOW.TXT\r\nBIGBIN\r\n");
    work.Write("SHOW.TXT", "big\r\n");
    const std::string upload = std::string(6000, 'y');
    work.Write("BIGBIN", upload);
    Start("BIN", "uploaded");
    const size_t marks = Count(tmux->Screen(), ".");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor(".", marks + 2)) << tmux->Screen();
    tmux->Press("C-z");
    ASSERT_TRUE(tmux->WaitFor("Ctrl-Z: stopping when this transfer ends")) << tmux->Screen();
    ASSERT_TRUE(tmux->WaitFor("Stopped", 2)) << tmux->Screen();
    EXPECT_EQ(KeptWhenComplete(work, "got/BIGBIN", upload.size()), upload);
    tmux->Type("fg");
    tmux->Press("Enter");
    ASSERT_TRUE(tmux->WaitFor("hakobu: 1 sent on " + line + "\n", 2)) << tmux->Screen();
    EXPECT_EQ(organiser->Err().find("not kept"), std::string::npos) << organiser->Err();
}

// A background job's stops (SIGTTIN, SIGTTOU) at the prompt: the terminal
// and the line (its settings, exclusive use and lock) are put back while
// hakobu is stopped, and after fg the prompt takes RET and the file goes whole.
TEST_P(RealLineAtATerminal, TtyInputAndOutputStopsPutAllBackAndFgGoesOn) {
    const std::string lineBefore = LineSettings(line);
    size_t stops = 0;
    for (const int signal : {SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(::strsignal(signal));
        Start("SMALL", "sent");
        ::kill(LastPid(), signal);
        ASSERT_TRUE(tmux->WaitFor("Stopped", ++stops)) << tmux->Screen();
        EXPECT_EQ(LineSettings(line), lineBefore);
        if (line.rfind("/dev/", 0) == 0) {
            EXPECT_FALSE(Exclusive(line));
            EXPECT_FALSE(Locked(line));
        }
        tmux->Type("stty -a > stopped.txt; fg");
        tmux->Press("Enter");
        // RET once hakobu has its terminal raw again.
        ASSERT_TRUE(WaitForRaw(tmux->Command("display-message -p '#{pane_tty}'"))) << tmux->Screen();
        EXPECT_EQ(work.Read("stopped.txt"), work.Read("before.txt"));
        tmux->Press("Enter");
        ASSERT_TRUE(tmux->WaitFor("hakobu: 1 sent on " + line + "\n", stops)) << tmux->Screen() << organiser->Err();
    }
    const std::string stream = StreamOf(DataFile(1500));
    EXPECT_EQ(KeptWhenComplete(work, "got/stream-002.dat", stream.size()), stream);
}

// A signal that ends the run mid-transfer (Ctrl-C at the terminal, or one
// sent) takes the status line away before it says so, for good: nothing of
// it is on the screen after the message.
TEST_P(RealLineAtATerminal, NoStatusLineAfterTheStopMessage) {
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        Start("BIG", "stopped");
        const size_t dots = Count(tmux->Screen(), ".");
        tmux->Press("Enter");
        ASSERT_TRUE(tmux->WaitFor(".", dots + 2)) << tmux->Screen();
        ASSERT_TRUE(tmux->WaitFor("B/s")) << tmux->Screen();  // the status line is up
        const size_t ends = Count(tmux->Screen(), "EXIT=");
        if (signal == SIGINT) tmux->Press("C-c");
        else ::kill(LastPid(), signal);
        ASSERT_TRUE(tmux->WaitFor("EXIT=" + std::to_string(128 + signal) + " stopped")) << tmux->Screen();
        ASSERT_EQ(Count(tmux->Screen(), "EXIT="), ends + 1) << tmux->Screen();
        const std::string screen = tmux->Screen();
        EXPECT_EQ(screen.find("B/s", screen.rfind("stopped by ")), std::string::npos) << screen;
        tmux->Type("clear");
        tmux->Press("Enter");
        prompts = 0;
        ASSERT_TRUE(tmux->WaitFor("clear", 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RealLineAtATerminal,
                         ::testing::Combine(::testing::Values("pty", "listen:127.0.0.1:0"), ::testing::Bool()),
                         [](const auto& info) {
                             const std::string line = std::get<0>(info.param)[0] == 'p' ? "Pty" : "Tcp";
                             return line + (std::get<1>(info.param) ? "HakobuCom" : "BuiltIn");
                         });

}  // namespace
