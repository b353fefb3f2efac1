#include "host/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "lines/tty_line.h"

namespace {

// The signals whose default ends the process, besides the real-time ones.
constexpr int ENDING_SIGNALS[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
// Those a fault raises (or abort()): the process ends by them once the
// terminal and the devices are back.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
// Those whose default stops the process.
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t stopSignal = 0;
int wakePipe[2] = {-1, -1};
void (*volatile stopAction)() = nullptr;
struct sigaction previous[NSIG] {};
bool installed[NSIG] = {};

int terminalFd = -1;
const termios* volatile savedTerminal = nullptr;
const termios* volatile rawTerminal = nullptr;

volatile sig_atomic_t keySignal = 0;
std::atomic<unsigned> keyArrivals{0};

volatile sig_atomic_t stopsHeld = 0;
volatile sig_atomic_t stopWaiting = 0;
volatile sig_atomic_t holdBroken = 0;
volatile sig_atomic_t stopping = 0;  // inside a stop of our own
std::atomic<Nanos> stoppedTime{0};
std::atomic<Nanos> lastRunning{0};
static_assert(std::atomic<Nanos>::is_always_lock_free, "the handlers use it");

Nanos Monotonic() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

void Wake() {
    const char wake = 1;
    // Nothing more can be done here about a full or closed pipe.
    if (wakePipe[1] >= 0 && ::write(wakePipe[1], &wake, 1) < 0) {
    }
}

bool OwnsTerminal() { return terminalFd >= 0 && ::tcgetpgrp(terminalFd) == ::getpgrp(); }

void PutBackTerminal() {
    if (savedTerminal != nullptr && OwnsTerminal()) ::tcsetattr(terminalFd, TCSANOW, savedTerminal);
}

void MakeTerminalRaw() {
    if (rawTerminal != nullptr && OwnsTerminal()) ::tcsetattr(terminalFd, TCSANOW, rawTerminal);
}

// The file size limit raises SIGXFSZ as if the process had sent it itself.
bool FromFileSizeLimit(int signal, const siginfo_t* info) {
    return signal == SIGXFSZ && info->si_code == SI_USER && info->si_pid == ::getpid();
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    if (FromFileSizeLimit(signal, info)) return;
    if (signal == keySignal) {
        keyArrivals.fetch_add(1);
        Wake();
        errno = saved;
        return;
    }
    if (stopSignal != 0) {
        PutBackTerminal();
        TtyLine::RestoreAll();
        ::_exit(SIGNAL_EXIT_BASE + signal);
    }
    stopSignal = signal;
    TtyLine::RestoreAll();
    if (stopAction != nullptr) stopAction();
    Wake();
    errno = saved;
}

// Once the handler returns, the fault comes again (or the signal sent is
// taken) with the disposition there was before: the process ends by it.
void OnFaultSignal(int signal, siginfo_t* info, void*) {
    PutBackTerminal();
    TtyLine::RestoreAll();
    ::sigaction(signal, &previous[signal], nullptr);
    if (info->si_code <= 0) ::raise(signal);
}

// The stop itself, by the signal's default action: the shell then says why
// the job stopped. The devices stay as they are for a stop in a transfer,
// which a short one survives.
void StopWith(int signal, bool releaseLines) {
    stopping = 1;
    const Nanos from = Monotonic();
    PutBackTerminal();
    if (releaseLines) TtyLine::ReleaseAll();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(signal, &stop, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::sigaction(signal, &ours, nullptr);
    stoppedTime.fetch_add(Monotonic() - from);
    TtyLine::RetakeAll();
    MakeTerminalRaw();
    stopping = 0;
}

void OnJobSignal(int signal) {
    const int saved = errno;
    if (stopsHeld != 0 && signal == SIGTSTP) {
        stopWaiting = 1;
        Wake();
    } else {
        if (stopsHeld != 0) holdBroken = 1;
        StopWith(signal, stopsHeld == 0);
    }
    errno = saved;
}

// fg after a stop by another hand (SIGSTOP): the terminal raw again, as long
// as it is ours; a job continued in the background leaves it alone.
void OnContinue(int) {
    const int saved = errno;
    if (stopping == 0) {
        const Nanos last = lastRunning.load();
        if (last != 0) stoppedTime.fetch_add(Monotonic() - last);
        if (stopsHeld != 0) holdBroken = 1;
        MakeTerminalRaw();
    }
    errno = saved;
}

// A signal the run was started with ignored (nohup's SIGHUP, a background
// job's SIGTSTP in a shell without job control) stays ignored.
bool StartedIgnored(int signal) {
    struct sigaction now {};
    return ::sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
}

void Catch(int signal, struct sigaction& action) {
    if (StartedIgnored(signal)) return;
    sigemptyset(&action.sa_mask);
    for (const int job : JOB_SIGNALS) sigaddset(&action.sa_mask, job);
    ::sigaction(signal, &action, &previous[signal]);
    installed[signal] = true;
}

void CatchEnding(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocked wait must wake up
    Catch(signal, action);
}

void CatchJob(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;  // a stop and its end are no reason to end a wait
    Catch(signal, action);
}

}  // namespace

void InstallStopHandlers() {
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    for (const int signal : ENDING_SIGNALS) CatchEnding(signal, OnEndingSignal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) CatchEnding(signal, OnEndingSignal);
    for (const int signal : FAULT_SIGNALS) CatchEnding(signal, OnFaultSignal);
    for (const int signal : JOB_SIGNALS) CatchJob(signal, OnJobSignal);
    CatchJob(SIGCONT, OnContinue);
}

void RemoveStopHandlers() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (installed[signal]) ::sigaction(signal, &previous[signal], nullptr);
        installed[signal] = false;
    }
}

void ThrowIfStopped() {
    if (stopSignal != 0) throw HostStopped{stopSignal};
}

int StopSignal() { return stopSignal; }

void SetStopAction(void (*action)()) { stopAction = action; }

int StopWakeFd() { return wakePipe[0]; }

void TakeStopWake() {
    char drained[64];
    while (stopSignal == 0 && wakePipe[0] >= 0 && ::read(wakePipe[0], drained, sizeof drained) > 0) {
    }
}

std::string StopName(int signal) { return ::strsignal(signal); }

bool StoppedByClosedPipe() { return stopSignal == SIGPIPE; }

void HoldStops(bool hold) {
    sigset_t jobs, before;
    sigemptyset(&jobs);
    for (const int job : JOB_SIGNALS) sigaddset(&jobs, job);
    ::sigprocmask(SIG_BLOCK, &jobs, &before);
    stopsHeld = hold ? 1 : 0;
    // A run a signal ends is not stopped on its way out.
    const bool waiting = !hold && stopWaiting != 0 && stopSignal == 0;
    stopWaiting = 0;
    if (waiting) StopWith(SIGTSTP, true);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool StopWaiting() { return stopWaiting != 0; }

bool TakeBrokenHold() {
    const bool broken = holdBroken != 0;
    holdBroken = 0;
    return broken;
}

Nanos StoppedTime() { return stoppedTime.load(); }

void NoteRunning() { lastRunning.store(Monotonic()); }

void SetJobTerminal(int fd, const termios* saved, const termios* raw) {
    savedTerminal = nullptr;
    rawTerminal = nullptr;
    terminalFd = fd;
    savedTerminal = saved;
    rawTerminal = raw;
}

void SetKeySignal(int signal) { keySignal = signal; }

unsigned TakeKeySignals() { return keyArrivals.exchange(0); }
