// The terminal on stdin, in the mode the DOS keyboard needs: every key at
// once, nothing echoed, a carriage return left as 0Dh. Ctrl-C still raises
// SIGINT, which ends the run cleanly. Output is left alone, so a line feed
// still starts a new line. The settings are put back when this ends, and by
// the stop handlers (host/stop_signals.h) when a second signal forces the
// exit and before a job-control stop; after the stop (fg) they make the
// terminal raw again.
#pragma once

#ifdef _WIN32
#include "host/windows/console_mode.h"
#else
#include <termios.h>

class RawTerminal {
public:
    // Does nothing when fd is not a terminal.
    explicit RawTerminal(int fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool Active() const { return active_; }
    void Restore();

private:
    int fd_;
    bool active_ = false;
    termios saved_{};
    termios raw_{};
};

// The input flags cleared for raw keys: no CR-to-LF mapping, no XON/XOFF.
constexpr tcflag_t RAW_INPUT_CLEAR = ICRNL | INLCR | IGNCR | IXON | ISTRIP;
// The local flags cleared: no line editing, no echo, no extended input
// processing; ISIG stays so Ctrl-C is a signal.
constexpr tcflag_t RAW_LOCAL_CLEAR = ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN;
#endif
