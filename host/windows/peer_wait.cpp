// Waiting for a TCP peer on Windows: the socket is polled a slice at a time,
// between looks for a stop (Ctrl-C), for ESC at the console and at the
// give-up time.
#include "host/peer_wait.h"

#include <winsock2.h>

#include <chrono>

#include "host/command_line.h"
#include "host/stop_signals.h"
#include "host/windows/console_mode.h"
#include "lines/line_report.h"

namespace {

constexpr int EXIT_STOPPED_AT_PROMPT = 0;
constexpr int EXIT_LINE_FAILED = 1;
// How often a stop is looked for while the socket is quiet.
constexpr int SLICE_MS = 50;

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

}  // namespace

// The console's events are taken as they come: ESC going down ends the
// wait, anything else does nothing.
bool PeerWait::EscapeTyped() {
    const HANDLE console = static_cast<HANDLE>(ConsoleInputOf(0));
    DWORD waiting = 0;
    while (console != nullptr && ::GetNumberOfConsoleInputEvents(console, &waiting) && waiting > 0) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!::ReadConsoleInputW(console, &record, 1, &got) || got == 0) return false;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && key.bKeyDown && key.wVirtualKeyCode == VK_ESCAPE) return true;
    }
    return false;
}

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
        if (keys_ && EscapeTyped()) {
            abandoned_ = EXIT_STOPPED_AT_PROMPT;
            error = "ESC pressed; no longer waiting for " + what;
            return false;
        }
        // With keys, the slice is slept on the console, whose waiting is what
        // has its events read in (wine's among them).
        const HANDLE console = keys_ ? static_cast<HANDLE>(ConsoleInputOf(0)) : nullptr;
        WSAPOLLFD socket{AsSocket(fd), events, 0};
        if (::WSAPoll(&socket, 1, console != nullptr ? 0 : SLICE_MS) > 0) return true;
        if (console != nullptr) ::WaitForSingleObject(console, SLICE_MS);
    }
}
