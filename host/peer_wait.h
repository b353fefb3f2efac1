// The host's own waits on a TCP line, for a peer to connect to listen: or
// for a slow connect: the way out is the program's. ESC (read raw from the
// terminal; other keys do nothing) stops the run as ESC at a prompt does,
// --give-up ends it as a line that cannot be opened (with the same default
// when no key can come), and a stop signal ends it with the usual message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host/options.h"

// A connect that takes longer than this is said to be waited for.
constexpr std::chrono::milliseconds CONNECT_QUIET{500};

class PeerWait {
public:
    // keysFromTerminal: stdin is the raw terminal, read for ESC.
    PeerWait(const HostOptions& options, bool keysFromTerminal);

    // A ReadyWait (lines/tcp_line.h): says what it waits for, then waits.
    bool operator()(int fd, short events, const std::string& what, std::string& error);
    // Once a wait was abandoned, the exit code the run ends with.
    std::optional<int> Abandoned() const { return abandoned_; }

private:
    // True when an ESC came from the terminal.
    bool EscapeTyped();

    bool keys_;
    Nanos giveUp_;
    std::optional<int> abandoned_;
};
