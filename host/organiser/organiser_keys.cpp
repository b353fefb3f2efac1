#include "host/organiser/organiser_keys.h"

#include <poll.h>
#include <unistd.h>

OrganiserKeys::OrganiserKeys() {
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
        terminal_ = std::make_unique<RawTerminal>(STDIN_FILENO);
}

// Asked on every wake, so it looks before it reads.
bool OrganiserKeys::Service() {
    if (!Active()) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) return false;
    char keys[64];
    const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) return false;
    if (onKey) onKey();
    return true;
}
