// The host's own waits on a TCP line have the program's way out: a listen
// or a connect that nothing answers is given up after --give-up seconds
// (exit 1, the address named), ends on a stop signal with the usual message,
// and at a terminal ends on ESC (exit 0) while other keys do nothing and
// echo nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/deaf_listener.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string PHONE = "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n";

TEST(HostWaits, AWaitNothingAnswersIsGivenUpNamingTheAddress) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", PHONE);
    const DeafListener deaf;
    const struct {
        std::string line;
        std::string said;
    } cases[] = {
        {"listen:127.0.0.1:0", "gave up waiting for a peer on 127.0.0.1:"},
        {"tcp:" + deaf.Address(), "gave up waiting for the connection to " + deaf.Address() + " after 2 s"},
        {"rfc2217:" + deaf.Address(), "gave up waiting for the connection to " + deaf.Address() + " after 2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HakobuRunOptions options;
        options.workDir = dir.Path();
        options.timeoutSeconds = 20;
        const auto start = std::chrono::steady_clock::now();
        const HakobuRun run = RunHakobu({"--yes", "--give-up=2", "--line=" + c.line, "PHONE"}, options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("hakobu: waiting for "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(--give-up=2)\n"), std::string::npos) << run.err;
    }
}

// The loopback port of a listener that takes connects and never answers
// (open is false: nothing listens there, and a connect is refused).
int LoopbackPort(bool open, int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (open) ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A connect that is over at once, made or refused, is no wait to speak of.
TEST(HostWaits, AConnectThatIsOverAtOnceSaysNothingOfWaiting) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", PHONE);
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "made at once" : "refused");
        int fd = -1;
        const std::string address = "127.0.0.1:" + std::to_string(LoopbackPort(open, fd));
        HakobuRunOptions options;
        options.workDir = dir.Path();
        options.timeoutSeconds = 20;
        const HakobuRun run = RunHakobu({"--yes", "--give-up=1", "--line=tcp:" + address, "PHONE"}, options);
        ::close(fd);
        EXPECT_EQ(run.exitCode, open ? 3 : 1);
        EXPECT_EQ(run.err, open ? "hakobu: nothing on the line for 1 s; pressing ESC for you (--give-up=1)\n"
                                  "hakobu: 0 sent, 1 failed\n"
                                : "hakobu: cannot connect to " + address + ": Connection refused\n");
    }
}

TEST(HostWaits, AStopSignalEndsTheWaitWithTheUsualMessage) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", PHONE);
    const DeafListener deaf;
    int run = 0;
    for (const std::string& line :
         {std::string("listen:127.0.0.1:0"), "tcp:" + deaf.Address(), "rfc2217:" + deaf.Address()}) {
        SCOPED_TRACE(line);
        // A file of its own each run: the last run's "waiting for" must not
        // be taken for this one's before it has caught its signals.
        const std::string err = dir.Path() + "/err-" + std::to_string(++run) + ".txt";
        BackgroundProcess hakobu(HAKOBU_BINARY, {"--line=" + line, "PHONE"}, dir.Path(), err);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (hakobu.Err().find("waiting for") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        hakobu.Signal(SIGTERM);
        EXPECT_EQ(hakobu.Wait(5000), 128 + SIGTERM) << hakobu.Err();
        EXPECT_NE(hakobu.Err().find("\nhakobu: stopped by Terminated\n"), std::string::npos) << hakobu.Err();
    }
}

TEST(HostWaits, AtATerminalEscEndsTheListenWaitAndOtherKeysDoNothing) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("PHONE.QDK", PHONE);
    TmuxSession tmux(dir.Path());
    tmux.Type("export LC_ALL=C.UTF-8; stty -a > before.txt");
    tmux.Press("Enter");
    tmux.Type(Quote(HAKOBU_BINARY) + " --line=listen:127.0.0.1:0 PHONE; echo \"EXIT=$? \"wait\"\"ed");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("waiting for a peer on")) << tmux.Screen();
    tmux.Type("qs\r");
    tmux.Press("Up");  // a cursor key's sequence is no ESC
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tmux.Screen().find("waited"), std::string::npos) << "not ended by other keys: " << tmux.Screen();
    tmux.Press("Escape");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 waited")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_EQ(screen.find("qs"), std::string::npos) << "keys were echoed: " << screen;
    EXPECT_NE(screen.find("hakobu: ESC pressed; no longer waiting for a peer on 127.0.0.1:"), std::string::npos)
        << screen;
    tmux.Type("stty -a > after.txt; echo SETTINGS\"\"-KEPT");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("SETTINGS-KEPT")) << tmux.Screen();
    EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
}

// Signals that would end the process end the wait at a terminal as SIGTERM
// does, with the terminal put back: SIGUSR1, SIGUSR2 and SIGALRM left it raw.
TEST(HostWaits, AtATerminalEveryEndingSignalEndsTheListenWaitWithTheTerminalBack) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("PHONE.QDK", PHONE);
    TmuxSession tmux(dir.Path());
    tmux.Type("export LC_ALL=C.UTF-8; stty -a > before.txt");
    tmux.Press("Enter");
    size_t waits = 0;
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(::strsignal(signal));
        tmux.Type("sh -c 'echo PID=$$; exec \"$0\" \"$@\"' " + Quote(HAKOBU_BINARY) +
                  " --line=listen:127.0.0.1:0 PHONE; echo \"EXIT=$? \"wait\"\"ed; stty -a > after.txt");
        tmux.Press("Enter");
        ASSERT_TRUE(tmux.WaitFor("waiting for a peer on", ++waits)) << tmux.Screen();
        const std::string screen = tmux.Screen();
        ::kill(static_cast<pid_t>(std::atoi(screen.c_str() + screen.rfind("PID=") + 4)), signal);
        ASSERT_TRUE(tmux.WaitFor("EXIT=" + std::to_string(128 + signal) + " waited")) << tmux.Screen();
        tmux.Type("echo SETTINGS\"\"-SAVED");
        tmux.Press("Enter");
        ASSERT_TRUE(tmux.WaitFor("SETTINGS-SAVED", waits)) << tmux.Screen();
        EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
        EXPECT_NE(tmux.Screen().find("hakobu: stopped by " + std::string(::strsignal(signal)) + "\n"),
                  std::string::npos)
            << tmux.Screen();
    }
}

}  // namespace
