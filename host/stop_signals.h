// Every signal whose default would end or stop the process is taken, so the
// serial line and the terminal are never left as the run had them (hakobu
// and hakobu-organiser alike):
// - an ending signal (SIGINT, SIGTERM, SIGHUP from a closed terminal or ssh
//   session, SIGPIPE from a closed output pipe, SIGUSR1, SIGALRM, ... and the
//   real-time ones): the handler puts the serial devices back at once (a
//   second signal, from the kernel after a shell's SIGHUP, must not find
//   them as the run left them), runs the stop action (the x86 core is
//   stopped there), notes the signal and wakes a blocked wait through a
//   pipe; the key sources then throw HostStopped, which the host front
//   catches after putting the terminal and the line back, and the run ends
//   as 128 + N. A second signal, when the run did not react to the first,
//   restores the terminal and the devices from the handler and exits at once.
//   SIGXFSZ that the file size limit raises is no stop: the write fails
//   (EFBIG), and its writer says so; one sent by another program is.
// - a fault (SIGSEGV, SIGABRT, ...): the terminal and the devices are put
//   back, and the fault then ends the process as it would have.
// - a job-control stop (Ctrl-Z's SIGTSTP, SIGTTIN, SIGTTOU): the terminal
//   and the devices are put back (settings, modem lines, exclusive use and
//   the lock), the process stops, and on fg (SIGCONT) they are taken again.
//   While stops are held (a transfer is under way), Ctrl-Z is noted and the
//   stop made once the hold ends, so that the far end never waits on a
//   stopped PC in the middle of a transfer; a stop that cannot wait
//   (SIGSTOP from another program, SIGTTIN or SIGTTOU) is noted as one
//   that broke the hold.
// On Windows the console's control handler does the same for Ctrl-C and
// Ctrl-Break (taken as SIGINT) and for the console being closed (as SIGHUP);
// there is no job control.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

#include "emulator/virtual_clock.h"
#include "lines/real_time_pacer.h"

// The exit status of a run that signal N ended is this + N, as a shell gives it.
inline constexpr int SIGNAL_EXIT_BASE = 128;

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
// Empties the wake pipe of what did not stop the run (a key signal, a
// Ctrl-Z held), so a wait on it sleeps again; it stays readable once a stop
// signal has come.
void TakeStopWake();
// What ended the run, for the message that says so ("Interrupt").
std::string StopName(int signal);
// Whether the run was ended by a closed output pipe (SIGPIPE), whose
// message says so already.
bool StoppedByClosedPipe();

// Holds job-control stops from true until false (a transfer); a Ctrl-Z
// noted meanwhile stops the process as the hold ends.
void HoldStops(bool hold);
// A Ctrl-Z waits for the hold to end.
bool StopWaiting();
// Whether the process was stopped during the hold by a stop that could not
// wait, since the last call.
bool TakeBrokenHold();
// The wall time the process has spent stopped since it started.
Nanos StoppedTime();
// Tells the stop module the run is still running, at the pacer's every
// wake, so a stop by another program is measured from there.
void NoteRunning();

// The wake pipe as the pacer watches it, so that a stop signal ends a sleep
// on the line at once; the next look at the keys throws HostStopped.
class StopWake : public RealTimeEndpoint {
public:
    WaitHandle Descriptor() const override { return StopWakeFd(); }
    bool OutputPending() const override { return false; }
    bool Service() override {
        NoteRunning();
        TakeStopWake();
        return false;
    }
    void ServiceOutput() override { NoteRunning(); }
};

#ifndef _WIN32
#include <termios.h>

// The terminal settings the handlers put back (before a stop, and before the
// exit a second signal forces) and, after a stop, set again: nullptr when
// there is nothing to restore. The pointed-to values must stay valid.
void SetJobTerminal(int fd, const termios* saved, const termios* raw);

// A signal taken as a key rather than a stop (hakobu-organiser's SIGUSR1,
// its cancel key): each arrival is counted and wakes the waits. Before
// InstallStopHandlers.
void SetKeySignal(int signal);
// The arrivals of the key signal since the last call.
unsigned TakeKeySignals();
#endif
