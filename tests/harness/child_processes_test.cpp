// The test support ends what a test starts, however the test ends: a test
// process stands in for a test that starts a hakobu waiting for a peer
// (through RunHakobu, as a background process, or under a shell that the
// test started), then ends by an uncaught exception, exit(), a fatal signal
// or a time-out's SIGKILL; no hakobu outlives it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"

namespace {

constexpr auto START_WAIT = std::chrono::seconds(10);
constexpr auto END_WAIT = std::chrono::seconds(10);
constexpr auto LOOK = std::chrono::milliseconds(10);

enum class WayOut { Exception, Exit, Terminated, Killed };
enum class Start { RunHakobu, Background, BackgroundShell };

// A hakobu that waits for a peer, far longer than the test.
const std::vector<std::string> WAITING = {"--yes", "--give-up=600", "--line=listen:127.0.0.1:0", "PHONE"};

// The children of a process, from the kernel's list.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; file >> child;) children.push_back(child);
    return children;
}

// A process's children and theirs.
std::vector<pid_t> DescendantsOf(pid_t pid) {
    std::vector<pid_t> all = ChildrenOf(pid);
    for (size_t i = 0; i < all.size(); ++i)
        for (const pid_t child : ChildrenOf(all[i])) all.push_back(child);
    return all;
}

// Whether a process runs hakobu (and not yet the copy of the test that forked it).
bool RunsHakobu(pid_t pid) {
    char target[4096] = {};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)).ends_with("/hakobu");
}

// Gone, or a zombie that nothing has reaped yet.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The test process: starts the waiting hakobu, then takes its way out when
// the test says so (a byte on the pipe), or is ended from outside.
[[noreturn]] void PlayTest(Start start, WayOut way, int go, const std::string& dir) {
    if (start == Start::RunHakobu) {
        HakobuRunOptions options;
        options.timeoutSeconds = 600;
        options.workDir = dir;
        RunHakobu(WAITING, options);
        ::_exit(0);
    }
    std::vector<std::string> args = WAITING;
    std::string binary = HAKOBU_BINARY;
    if (start == Start::BackgroundShell) {
        // hakobu a child of the shell, not its replacement.
        args.insert(args.begin(), {"-c", "\"$0\" \"$@\"; status=$?", HAKOBU_BINARY});
        binary = "/bin/sh";
    }
    BackgroundProcess hakobu(binary, args, dir, "/dev/null");
    char byte = 0;
    if (::read(go, &byte, 1) != 1) ::_exit(1);
    if (way == WayOut::Exit) std::exit(1);
    throw std::runtime_error("a test's uncaught exception");
}

struct Case {
    const char* name;
    Start start;
    WayOut way;
};

class EveryChildEnds : public ::testing::TestWithParam<Case> {};

TEST_P(EveryChildEnds, WhenTheTestProcessEnds) {
    const Case& c = GetParam();
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n\"Yamada\"\r\n");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(pipe[1]);
        PlayTest(c.start, c.way, pipe[0], dir.Path());
    }
    ::close(pipe[0]);
    pid_t hakobu = 0;
    for (auto end = std::chrono::steady_clock::now() + START_WAIT;
         hakobu == 0 && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(LOOK)) {
        for (const pid_t pid : DescendantsOf(test))
            if (RunsHakobu(pid)) hakobu = pid;
    }
    ASSERT_NE(hakobu, 0) << "hakobu never started";
    switch (c.way) {
        case WayOut::Terminated: ::kill(test, SIGTERM); break;
        case WayOut::Killed: ::kill(test, SIGKILL); break;
        default: ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    }
    ::close(pipe[1]);
    ::waitpid(test, nullptr, 0);
    bool ended = false;
    for (auto end = std::chrono::steady_clock::now() + END_WAIT;
         !(ended = Ended(hakobu)) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(LOOK);
    EXPECT_TRUE(ended) << "hakobu " << hakobu << " outlived its test";
    if (!ended) ::kill(hakobu, SIGKILL);
}

const Case CASES[] = {
    {"background_exception", Start::Background, WayOut::Exception},
    {"background_exit", Start::Background, WayOut::Exit},
    {"background_sigterm", Start::Background, WayOut::Terminated},
    {"background_sigkill", Start::Background, WayOut::Killed},
    {"shell_exception", Start::BackgroundShell, WayOut::Exception},
    {"shell_exit", Start::BackgroundShell, WayOut::Exit},
    {"shell_sigterm", Start::BackgroundShell, WayOut::Terminated},
    {"run_sigterm", Start::RunHakobu, WayOut::Terminated},
    {"run_sigkill", Start::RunHakobu, WayOut::Killed},
};

INSTANTIATE_TEST_SUITE_P(WaysOut, EveryChildEnds, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
