// Waiting for a TCP peer on Windows: the socket is polled a slice at a time,
// between looks for a stop (Ctrl-C) and at the give-up time. ESC is not
// read during this wait here.
#include "host/peer_wait.h"

#include <winsock2.h>

#include <chrono>

#include "host/command_line.h"
#include "host/stop_signals.h"
#include "lines/line_report.h"

namespace {

constexpr int EXIT_LINE_FAILED = 1;
constexpr int SIGNAL_EXIT_BASE = 128;
// How often a stop is looked for while the socket is quiet.
constexpr int SLICE_MS = 50;

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

}  // namespace

PeerWait::PeerWait(const HostOptions& options, bool keysFromTerminal)
    : keys_(keysFromTerminal), giveUp_(GiveUpTime(options)) {}

bool PeerWait::operator()(int fd, short events, const std::string& what, std::string& error) {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    const auto deadline = start + std::chrono::nanoseconds(giveUp_);
    // A connect that is over at once is no wait to speak of.
    auto sayAt = start + ((events & POLLOUT) != 0 ? CONNECT_QUIET : std::chrono::milliseconds(0));
    for (;;) {
        if (steady_clock::now() >= sayAt) {
            LineMessage("waiting for " + what);
            sayAt = steady_clock::time_point::max();
        }
        if (const int signal = StopSignal(); signal != 0) {
            abandoned_ = SIGNAL_EXIT_BASE + signal;
            error.clear();
            return false;
        }
        if (giveUp_ > 0 && steady_clock::now() >= deadline) {
            abandoned_ = EXIT_LINE_FAILED;
            error = "gave up waiting for " + what + " after " + SecondsText(giveUp_) +
                    " s (--give-up=" + SecondsText(giveUp_) + ")";
            return false;
        }
        WSAPOLLFD socket{AsSocket(fd), events, 0};
        if (::WSAPoll(&socket, 1, SLICE_MS) > 0) return true;
    }
}
