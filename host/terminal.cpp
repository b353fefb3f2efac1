#include "host/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/stop_signals.h"

namespace {

// What the job-control handlers put back and set again; valid while a
// RawTerminal is active.
int jobTerminalFd = -1;
const termios* jobSaved = nullptr;
termios jobRaw{};
struct sigaction previousTstp {};
struct sigaction previousCont {};

bool InForeground() { return ::tcgetpgrp(jobTerminalFd) == ::getpgrp(); }

// Ctrl-Z: the shell gets its terminal back as it was, then the process stops.
void OnSuspend(int) {
    const int saved = errno;
    ::tcsetattr(jobTerminalFd, TCSANOW, jobSaved);
    ::kill(::getpid(), SIGSTOP);
    if (InForeground()) ::tcsetattr(jobTerminalFd, TCSANOW, &jobRaw);
    errno = saved;
}

// fg (or a SIGCONT after a stop by another hand): raw again, as long as
// the terminal is ours; a job continued in the background leaves it alone.
void OnContinue(int) {
    const int saved = errno;
    if (InForeground()) ::tcsetattr(jobTerminalFd, TCSANOW, &jobRaw);
    errno = saved;
}

void InstallJobHandlers(int fd, const termios* saved, const termios& raw) {
    jobTerminalFd = fd;
    jobSaved = saved;
    jobRaw = raw;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnSuspend;
    ::sigaction(SIGTSTP, &action, &previousTstp);
    action.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &action, &previousCont);
}

void RemoveJobHandlers() {
    ::sigaction(SIGTSTP, &previousTstp, nullptr);
    ::sigaction(SIGCONT, &previousCont, nullptr);
    jobTerminalFd = -1;
    jobSaved = nullptr;
}

}  // namespace

RawTerminal::RawTerminal(int fd) : fd_(fd) {
    if (!::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= ~RAW_INPUT_CLEAR;
    raw.c_lflag &= ~RAW_LOCAL_CLEAR;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SetEmergencyTerminal(fd_, &saved_);
    active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
    if (!active_) {
        SetEmergencyTerminal(-1, nullptr);
        return;
    }
    InstallJobHandlers(fd, &saved_, raw);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!active_) return;
    RemoveJobHandlers();
    ::tcsetattr(fd_, TCSANOW, &saved_);
    SetEmergencyTerminal(-1, nullptr);
    active_ = false;
}
