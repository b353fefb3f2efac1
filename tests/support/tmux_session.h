// A detached tmux session for the tests that type at a real terminal: keys
// go in through send-keys and the screen is read back with capture-pane.
// Its server (a daemon, leading a group of its own) is killed at the end of
// the test however the test ends, and with it whatever runs in its panes.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/child_processes.h"

// A text quoted for sh.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

class TmuxSession {
public:
    explicit TmuxSession(const std::string& dir, int columns = 160)
        : socket_("hakobu-test-" + std::to_string(::getpid())) {
        Tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y 50 -c " + Quote(dir) + " sh");
        server_ = std::atoi(Command("display-message -p '#{pid}'").c_str());
        if (server_ > 0) ListChildGroup(server_);
    }
    ~TmuxSession() {
        Tmux("kill-server");
        if (server_ > 0) UnlistChildGroup(server_);
    }

    void Type(const std::string& keys) { Tmux("send-keys -t t -l " + Quote(keys)); }
    void Press(const std::string& key) { Tmux("send-keys -t t " + key); }
    std::string Screen() { return Capture(Prefix() + "capture-pane -p -t t -S -100"); }
    // Any other tmux command on this session's server, and what it printed.
    std::string Command(const std::string& args) { return Capture(Prefix() + args + " 2>/dev/null"); }

    // Waits (polling the pane, not sleeping a fixed time) until the screen
    // shows what at least count times.
    bool WaitFor(const std::string& what, size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Count(Screen(), what) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string Prefix() const { return "LC_ALL=C.UTF-8 tmux -L " + socket_ + " "; }
    bool Tmux(const std::string& args) { return std::system((Prefix() + args + " >/dev/null 2>&1").c_str()) == 0; }

    std::string socket_;
    pid_t server_ = 0;
};

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
