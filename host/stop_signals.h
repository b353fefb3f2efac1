// Every signal that ends a run ends it cleanly (a closed terminal or ssh
// session sends SIGHUP, a closed output pipe SIGPIPE): the handler puts the
// serial devices back at once (a second signal, from the kernel after a
// shell's SIGHUP, must not find them as the run left them), runs the stop
// action (the x86 core is stopped there), notes the signal and wakes a
// blocked wait through a pipe; the key sources then throw HostStopped, which
// the host front catches after putting the terminal and the line back. A
// second signal, when the run did not react to the first, restores the
// terminal and the devices from the handler and exits at once. On Windows
// the console's control handler does the same for Ctrl-C and Ctrl-Break
// (taken as SIGINT) and for the console being closed (as SIGHUP).
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

#include "lines/real_time_pacer.h"

struct HostStopped {
    int signal;
};

void InstallStopHandlers();
// Puts the handlers back as they were.
void RemoveStopHandlers();
void ThrowIfStopped();
// The signal that stopped the run, or 0.
int StopSignal();
// Called from the handler on the first signal; it may only do what a
// signal handler may. nullptr for none.
void SetStopAction(void (*action)());
// Readable (signalled) once a stop signal has arrived; NO_WAIT_HANDLE
// before InstallStopHandlers.
WaitHandle StopWakeFd();
// What ended the run, for the message that says so ("Interrupt").
std::string StopName(int signal);

// The wake pipe as the pacer watches it, so that a stop signal ends a sleep
// on the line at once; the next look at the keys throws HostStopped.
class StopWake : public RealTimeEndpoint {
public:
    WaitHandle Descriptor() const override { return StopWakeFd(); }
    bool OutputPending() const override { return false; }
    bool Service() override { return false; }
    void ServiceOutput() override {}
};

#ifndef _WIN32
#include <termios.h>

inline constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
inline constexpr size_t STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

// The terminal settings a second signal puts back before exiting; nullptr
// when there is nothing to restore. The pointed-to value must stay valid.
void SetEmergencyTerminal(int fd, const termios* saved);
#endif
