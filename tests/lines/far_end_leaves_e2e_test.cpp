// A far end that leaves: after sending faster than the line carries (a TCP
// peer or the master of a pseudo-terminal, neither of which has a rate of
// its own) in the middle of a data stream, after holding CTS off through
// the program's wait for it, or while hakobu is still opening the line.
// hakobu reads what COM1 cannot take and drops it (and says how much), sees
// the close behind a flood within a second, ends the transfer as for any
// line gone (one message, exit 3), and all the while sleeps rather than
// spins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "lines/nullmodem_framing.h"
#include "lines/wall_wait.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/run_hakobu.h"

namespace {

constexpr int START_MS = 10000;
constexpr int LOOK_MS = 10;
constexpr Nanos FLOOD_TIME = 3 * NANOS_PER_SECOND;
// The close is seen within a second of the far end's leaving; more on a
// loaded machine.
constexpr Nanos CLOSE_SEEN = 3 * NANOS_PER_SECOND;
// The processor time a flood may cost hakobu, of its wall time: a spinning
// wait costs all of it (a few per cent on a quiet machine).
constexpr double CPU_SHARE_LIMIT = 0.3;
// Junk: no FFh, which the TCP framing would take for a line change.
const std::string JUNK(4096, 'J');

// The far end's side: a TCP peer in the framing, or a pseudo-terminal's master.
class FloodingFarEnd {
public:
    explicit FloodingFarEnd(bool tcp) : tcp_(tcp) {
        if (!tcp_) {
            fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ::grantpt(fd_);
            ::unlockpt(fd_);
            line_ = ::ptsname(fd_);
            return;
        }
        uint16_t port = 0;
        listener_ = LoopbackListener(port);
        line_ = "tcp:127.0.0.1:" + std::to_string(port);
    }
    ~FloodingFarEnd() { Close(); }

    const std::string& Line() const { return line_; }
    // Takes the connection (TCP); false after timeoutMs.
    bool Connect(int timeoutMs) {
        if (!tcp_) return true;
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return fd_ >= 0;
    }
    // Tells its lines (TCP): DSR on, CTS as given.
    void Announce(bool cts) {
        const auto lines = FrameControlLines(cts ? CONTROL_RTS | CONTROL_DTR : CONTROL_DTR);
        if (tcp_) (void)!::write(fd_, lines.data(), lines.size());
    }
    // Reads and forgets what hakobu sends for a time.
    void Hold(Nanos time) {
        const Nanos end = WallNow() + time;
        char buffer[4096];
        for (pollfd p{fd_, POLLIN, 0}; WallNow() < end; ::poll(&p, 1, LOOK_MS))
            while (::read(fd_, buffer, sizeof buffer) > 0) continue;
    }
    // Sends junk as fast as the line's kernel takes it for a time, reading
    // (and forgetting) what hakobu sends meanwhile.
    void Flood(Nanos time) {
        const Nanos end = WallNow() + time;
        char buffer[4096];
        while (WallNow() < end) {
            pollfd p{fd_, POLLIN | POLLOUT, 0};
            ::poll(&p, 1, 10);
            if (p.revents & POLLIN) (void)!::read(fd_, buffer, sizeof buffer);
            if (p.revents & POLLOUT) (void)!::write(fd_, JUNK.data(), JUNK.size());
        }
    }
    // Over TCP its end of the connection (its FIN, behind the flood), still
    // reading what hakobu sends; a pseudo-terminal's master closed.
    void Leave() {
        if (tcp_) ::shutdown(fd_, SHUT_WR);
        else Close();
    }
    // Reads and forgets what hakobu sends until it has ended; its exit status.
    int ReadUntilEnded(BackgroundProcess& hakobu, int timeoutMs) {
        char buffer[4096];
        for (int waited = 0; waited < timeoutMs; waited += LOOK_MS) {
            const int code = hakobu.Wait(LOOK_MS);
            if (code >= 0) return code;
            while (fd_ >= 0 && ::read(fd_, buffer, sizeof buffer) > 0) continue;
        }
        return -1;
    }
    void Close() {
        for (int* fd : {&fd_, &listener_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

private:
    bool tcp_;
    int listener_ = -1;
    int fd_ = -1;
    std::string line_;
};

// How the far end leaves: after a flood in the middle of the stream, after
// holding CTS off through the program's wait for it (TCP), or at once, while
// hakobu is still opening the line (TCP: before its first announcement).
enum class Leaving { AfterAFlood, InACtsWait, WhileOpening };

struct LeaveCase {
    const char* name;
    bool tcp;
    Leaving leaving;
};

class FarEndLeaves : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(FarEndLeaves, TheRunEndsAtOnceAndItsWaitsSleep) {
    const LeaveCase& c = GetParam();
    ScratchDir work;
    work.Write("BIG.QDK", "QDK,T,\"big\"\r\n" + std::string(30000, 'b'));
    FloodingFarEnd far(c.tcp);
    const Nanos start = WallNow();
    BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=" + far.Line(), "BIG"}, work.Path(),
                             work.Path() + "/h.err");
    ASSERT_TRUE(far.Connect(START_MS)) << hakobu.Err();
    if (c.leaving != Leaving::WhileOpening) far.Announce(c.leaving == Leaving::AfterAFlood);
    if (c.leaving == Leaving::AfterAFlood) {
        ASSERT_TRUE(hakobu.WaitFor('.', START_MS)) << "no progress mark: " << hakobu.Err();  // under way
        far.Flood(FLOOD_TIME);
    } else if (c.leaving == Leaving::InACtsWait) {
        ASSERT_TRUE(hakobu.WaitForLine("Skip", START_MS)) << hakobu.Err();  // the prompt, then the wait
        far.Hold(FLOOD_TIME);
    }
    far.Leave();
    const Nanos left = WallNow();
    const int code = far.ReadUntilEnded(hakobu, START_MS);
    const Nanos ended = WallNow();
    const std::string err = hakobu.Err();
    EXPECT_EQ(code, 3) << err;
    EXPECT_LT(ended - left, CLOSE_SEEN) << err;
    const std::string gone = c.tcp ? "the TCP peer closed the connection" : far.Line() + ": the device hung up";
    std::string said = "hakobu: " + gone + "; the transfer is stopped\n";
    // The summary: a gone line stops the run at its first prompt, or fails its transfer.
    said += c.leaving == Leaving::WhileOpening ? "hakobu: 0 sent, 1 not offered \\(the line is gone\\)\n"
                                               : "hakobu: 0 sent, 1 failed\n";
    if (c.leaving == Leaving::AfterAFlood) {
        said += "hakobu: " + far.Line() +
                " sent [0-9]+ byte\\(s\\) faster than COM1 takes them at its rate; they were dropped\n";
    }
    EXPECT_TRUE(std::regex_match(err, std::regex(said))) << err;
    if (c.leaving == Leaving::WhileOpening) return;  // too short a run for a share of its time
    const double share = hakobu.CpuSeconds() * NANOS_PER_SECOND / static_cast<double>(ended - start);
    EXPECT_LT(share, CPU_SHARE_LIMIT) << "hakobu used " << hakobu.CpuSeconds() << " s of processor time";
}

const LeaveCase CASES[] = {
    {"tcp_after_a_flood", true, Leaving::AfterAFlood},
    {"pty_after_a_flood", false, Leaving::AfterAFlood},
    {"tcp_in_a_cts_wait", true, Leaving::InACtsWait},
    {"tcp_while_opening", true, Leaving::WhileOpening},
};

INSTANTIATE_TEST_SUITE_P(Lines, FarEndLeaves, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
