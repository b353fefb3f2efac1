// Stopping a run on Windows: the console's control handler (on a thread of
// its own) notes the stop and sets an event that the key waits and the
// pacer watch; a second Ctrl-C puts the console mode back and exits.
#include "host/stop_signals.h"

#include <windows.h>

#include <atomic>

#include "host/windows/console_mode.h"

namespace {

constexpr int SIGNAL_HANGUP = 1;  // the console was closed, as a closed terminal sends SIGHUP
// How long a closed console waits for the run to end before Windows ends it.
constexpr DWORD CLOSE_GRACE_MS = 4000;

std::atomic<int> stopSignal{0};
std::atomic<void (*)()> stopAction{nullptr};
HANDLE stopEvent = nullptr;

BOOL WINAPI OnControl(DWORD type) {
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    const int signal = interrupt ? SIGINT : SIGNAL_HANGUP;
    if (stopSignal.exchange(signal) != 0) {
        RestoreConsoleInEmergency();
        ::ExitProcess(static_cast<UINT>(SIGNAL_EXIT_BASE + signal));
    }
    if (void (*action)() = stopAction.load()) action();
    ::SetEvent(stopEvent);
    // The process ends when this returns from a close; the run ends first.
    if (!interrupt) ::Sleep(CLOSE_GRACE_MS);
    return TRUE;
}

}  // namespace

void InstallStopHandlers() {
    if (stopEvent == nullptr) stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void RemoveStopHandlers() { ::SetConsoleCtrlHandler(OnControl, FALSE); }

void ThrowIfStopped() {
    if (const int signal = stopSignal.load(); signal != 0) throw HostStopped{signal};
}

int StopSignal() { return stopSignal.load(); }

void SetStopAction(void (*action)()) { stopAction = action; }

WaitHandle StopWakeFd() { return stopEvent; }

std::string StopName(int signal) { return signal == SIGINT ? "Interrupt" : "Hangup"; }

// Writes to a closed pipe fail; they raise nothing.
bool StoppedByClosedPipe() { return false; }

// The event is set for stops alone, and stays set.
void TakeStopWake() {}

// No job control: nothing is ever stopped.
void HoldStops(bool) {}
bool StopWaiting() { return false; }
bool TakeBrokenHold() { return false; }
Nanos StoppedTime() { return 0; }
void NoteRunning() {}
