#include "host/peer_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "emulator/keyboard.h"
#include "host/key_sources.h"
#include "host/stop_signals.h"
#include "lines/line_report.h"

namespace {

constexpr int EXIT_STOPPED_AT_PROMPT = 0;
constexpr int EXIT_LINE_FAILED = 1;
constexpr int SIGNAL_EXIT_BASE = 128;

}  // namespace

PeerWait::PeerWait(const HostOptions& options, bool keysFromTerminal)
    : keys_(keysFromTerminal), giveUpSeconds_(GiveUpSeconds(options)) {}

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
    LineMessage("waiting for " + what);
    const auto deadline = steady_clock::now() + std::chrono::seconds(giveUpSeconds_);
    for (;;) {
        if (const int signal = StopSignal(); signal != 0) {
            abandoned_ = SIGNAL_EXIT_BASE + signal;
            error.clear();
            return false;
        }
        int timeout = -1;
        if (giveUpSeconds_ > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) {
                abandoned_ = EXIT_LINE_FAILED;
                error = "gave up waiting for " + what + " after " + std::to_string(giveUpSeconds_) +
                        " s (--give-up=" + std::to_string(giveUpSeconds_) + ")";
                return false;
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd fds[3] = {{fd, events, 0}, {StopWakeFd(), POLLIN, 0}, {keys_ ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
            abandoned_ = EXIT_LINE_FAILED;
            error = "cannot wait for " + what + ": " + std::strerror(errno);
            return false;
        }
        if (fds[0].revents != 0) return true;
        if (fds[2].revents != 0 && EscapeTyped()) {
            abandoned_ = EXIT_STOPPED_AT_PROMPT;
            error = "ESC pressed; no longer waiting for " + what;
            return false;
        }
    }
}
