// Real-time mode: the virtual clock follows the wall clock. With a machine,
// the pacer is asked at the virtual times it names and, when the virtual
// clock has run ahead, sleeps on the lines' descriptors until the wall clock
// has caught up or input arrives; a program polling with nothing to do thus
// costs the host little. Input that comes in while the machine is ahead
// makes its present the wall clock's: the machine runs on at once, and its
// answer does not wait for the wall clock to catch up. Without a machine (the organiser as a program of
// its own) Run fires the clock's timers in step with the wall clock.
#pragma once

#include <functional>
#include <vector>

#include "emulator/machine.h"
#include "emulator/virtual_clock.h"

// Something with a descriptor that the pacer waits on and services.
class RealTimeEndpoint {
public:
    virtual ~RealTimeEndpoint() = default;
    // -1 once there is nothing more to wait for.
    virtual int Descriptor() const = 0;
    virtual bool OutputPending() const = 0;
    // Moves what can move without blocking: input, queued output, modem
    // lines; true when something came in.
    virtual bool Service() = 0;
    // The same without looking for input (the descriptor had none).
    virtual void ServiceOutput() = 0;
};

// Monotonic wall-clock time in nanoseconds.
Nanos WallNow();

class RealTimePacer : public Pacer {
public:
    explicit RealTimePacer(Clock& clock);

    void Add(RealTimeEndpoint& endpoint) { endpoints_.push_back(&endpoint); }
    void Remove(RealTimeEndpoint& endpoint);
    Nanos Pace(Nanos virtualNow, Nanos nextDue) override;
    // Runs the clock in step with the wall clock until done() holds; done is
    // asked after every wake (a timer, input, a signal).
    void Run(const std::function<bool()>& done);
    // Gives the endpoints up to limit of wall time to send what they hold.
    void Flush(Nanos limit);

    // How far the virtual clock may run ahead before the pacer waits, and so
    // the longest a byte that arrived waits before the machine sees it, or
    // one the chip sent before it is handed to the kernel (a few characters
    // at 9600 bit/s: one system call for several bytes, and well inside the
    // organiser's headroom after it drops CTS).
    static constexpr Nanos PACE_STEP = 12 * NANOS_PER_MILLI;
    // How far ahead of the wall clock the machine stays while it waits: what
    // it sent in a step is with the kernel before the step before it has
    // left, so the line does not run dry between steps.
    static constexpr Nanos OUTPUT_LEAD = PACE_STEP / 2;
    // A virtual clock further behind than this (the host was stopped) is
    // moved on rather than raced through, which would burst the line.
    static constexpr Nanos MAX_LAG = 100 * NANOS_PER_MILLI;
    // The longest Run sleeps without a timer due.
    static constexpr Nanos RUN_WAKE = 100 * NANOS_PER_MILLI;
    // Run wakes at most once per batch: what arrived meanwhile is read in
    // one go and the timers due meanwhile fire together. Shorter than the
    // organiser's answer time, so an answer still leaves when it is due.
    static constexpr Nanos RUN_BATCH = 2 * NANOS_PER_MILLI;

private:
    Nanos VirtualFromWall();
    // Takes the virtual time now as the wall clock's present, when it is ahead.
    void RunOnFrom(Nanos virtualNow);
    // Services every endpoint; true when something came in.
    bool ServiceAll();
    void ServiceOutput();
    // Sleeps, on nothing, until the wall clock reaches a virtual time.
    void SleepUntil(Nanos virtualTime);
    // Services each endpoint, reading only those that Wait found readable;
    // true when something came in.
    bool ServiceReady();
    // Waits up to timeout (0: only looks) for input or room for pending
    // output; true when a descriptor became ready.
    bool Wait(Nanos timeout);

    Clock& clock_;
    // Keeps a timer due within PACE_STEP, so that a polling loop's clock jump
    // stops there and the pacer is asked again.
    Timer step_;
    std::vector<RealTimeEndpoint*> endpoints_;
    std::vector<bool> readable_;
    Nanos wallOrigin_;
    Nanos virtualOrigin_;
};
