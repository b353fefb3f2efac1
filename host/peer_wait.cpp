#include "host/peer_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "emulator/keyboard.h"
#include "host/command_line.h"
#include "host/key_sources.h"
#include "host/stop_signals.h"
#include "lines/line_report.h"

namespace {

constexpr int EXIT_STOPPED_AT_PROMPT = 0;
constexpr int EXIT_LINE_FAILED = 1;

}  // namespace

PeerWait::PeerWait(const HostOptions& options, bool keysFromTerminal)
    : keys_(keysFromTerminal), giveUp_(GiveUpTime(options)) {}

bool PeerWait::EscapeTyped() {
    uint8_t buffer[64];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        keys_ = got < 0 && (errno == EINTR || errno == EAGAIN);
        return false;
    }
    std::deque<uint8_t> keys(buffer, buffer + got);
    DropTerminalSequences(keys, 0);
    for (const uint8_t key : keys) {
        if (key == Keyboard::ESC) return true;
    }
    return false;
}

bool PeerWait::operator()(int fd, short events, const std::string& what, std::string& error) {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    const auto deadline = start + std::chrono::nanoseconds(giveUp_);
    // A connect that is over at once (made or refused) is no wait to speak
    // of; a listener waits for someone, and says so at once.
    auto sayAt = start + ((events & POLLOUT) != 0 ? CONNECT_QUIET : std::chrono::milliseconds(0));
    for (;;) {
        if (const int signal = StopSignal(); signal != 0) {
            abandoned_ = SIGNAL_EXIT_BASE + signal;
            error.clear();
            return false;
        }
        const auto now = steady_clock::now();
        if (now >= sayAt) {
            LineMessage("waiting for " + what);
            sayAt = steady_clock::time_point::max();
        }
        auto until = sayAt;
        if (giveUp_ > 0) {
            if (now >= deadline) {
                abandoned_ = EXIT_LINE_FAILED;
                error = "gave up waiting for " + what + " after " + SecondsText(giveUp_) +
                        " s (--give-up=" + SecondsText(giveUp_) + ")";
                return false;
            }
            until = std::min(until, deadline);
        }
        const int timeout = until == steady_clock::time_point::max()
                                ? -1
                                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        pollfd fds[3] = {{fd, events, 0}, {StopWakeFd(), POLLIN, 0}, {keys_ ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
            abandoned_ = EXIT_LINE_FAILED;
            error = "cannot wait for " + what + ": " + std::strerror(errno);
            return false;
        }
        if (fds[1].revents != 0) TakeStopWake();
        if (fds[0].revents != 0) return true;
        if (fds[2].revents != 0 && EscapeTyped()) {
            abandoned_ = EXIT_STOPPED_AT_PROMPT;
            error = "ESC pressed; no longer waiting for " + what;
            return false;
        }
    }
}
