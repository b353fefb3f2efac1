/*
 * Switches a terminal to raw keys and back, keeping the stop handlers told which settings apply.
 */
#include "host/terminal.h"

#include <unistd.h>

#include "host/stop_signals.h"

RawTerminal::RawTerminal(int fd) : fd_(fd) {
    if (!::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) return;
    raw_ = saved_;
    raw_.c_iflag &= ~RAW_INPUT_CLEAR;
    raw_.c_lflag &= ~RAW_LOCAL_CLEAR;
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    // Registered before the switch, so a signal between the two calls still finds the settings to
    // restore.
    SetJobTerminal(fd_, &saved_, nullptr);
    active_ = ::tcsetattr(fd, TCSANOW, &raw_) == 0;
    SetJobTerminal(active_ ? fd_ : -1, active_ ? &saved_ : nullptr, active_ ? &raw_ : nullptr);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!active_) return;
    SetJobTerminal(-1, nullptr, nullptr);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    active_ = false;
}
