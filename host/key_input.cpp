// Keys from a descriptor on a POSIX host: poll on it and the stop pipe.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/key_sources.h"
#include "host/stop_signals.h"

WaitHandle DescriptorKeySource::Descriptor() const { return ended_ ? NO_WAIT_HANDLE : fd_; }

bool DescriptorKeySource::Fill(int timeoutMs) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, StopWakeFd() >= 0 ? 2 : 1, timeoutMs);
    // Nothing, or a stop signal (the caller checks for it).
    if (ready > 0 && fds[1].revents != 0) TakeStopWake();
    if (ready <= 0 || fds[0].revents == 0) return false;
    uint8_t buffer[256];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    const size_t from = keys_.size();
    keys_.insert(keys_.end(), buffer, buffer + got);
    if (terminal_) DropTerminalSequences(keys_, from);
    return true;
}
