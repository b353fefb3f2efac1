#include "host/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "lines/tty_line.h"

namespace {

volatile sig_atomic_t stopSignal = 0;
int wakePipe[2] = {-1, -1};
int emergencyFd = -1;
const termios* volatile emergencyTerminal = nullptr;
void (*volatile stopAction)() = nullptr;
struct sigaction previous[STOP_SIGNAL_COUNT] {};

constexpr int SIGNAL_EXIT_BASE = 128;

void OnStopSignal(int signal) {
    if (stopSignal != 0) {
        if (emergencyTerminal != nullptr) ::tcsetattr(emergencyFd, TCSANOW, emergencyTerminal);
        TtyLine::RestoreAll();
        ::_exit(SIGNAL_EXIT_BASE + signal);
    }
    stopSignal = signal;
    TtyLine::RestoreAll();
    if (stopAction != nullptr) stopAction();
    const char wake = 1;
    // Nothing more can be done here about a full or closed pipe.
    if (wakePipe[1] >= 0 && ::write(wakePipe[1], &wake, 1) < 0) {
    }
}

}  // namespace

void InstallStopHandlers() {
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait must wake up
    for (size_t i = 0; i < STOP_SIGNAL_COUNT; ++i) ::sigaction(STOP_SIGNALS[i], &action, &previous[i]);
}

void RemoveStopHandlers() {
    for (size_t i = 0; i < STOP_SIGNAL_COUNT; ++i) ::sigaction(STOP_SIGNALS[i], &previous[i], nullptr);
}

void ThrowIfStopped() {
    if (stopSignal != 0) throw HostStopped{stopSignal};
}

int StopSignal() { return stopSignal; }

void SetStopAction(void (*action)()) { stopAction = action; }

int StopWakeFd() { return wakePipe[0]; }

std::string StopName(int signal) { return ::strsignal(signal); }

void SetEmergencyTerminal(int fd, const termios* saved) {
    emergencyFd = fd;
    emergencyTerminal = saved;
}
