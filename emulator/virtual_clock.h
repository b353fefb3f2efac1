// The virtual clock of the emulated machine and its timers. Nothing sleeps:
// time moves when the program spends it, and every timer fires at exactly the
// virtual time it was armed for, in due order (ties in arming order), so the
// same inputs always give the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using Nanos = int64_t;

constexpr Nanos NANOS_PER_MICRO = 1000;
constexpr Nanos NANOS_PER_MILLI = 1000 * NANOS_PER_MICRO;
constexpr Nanos NANOS_PER_SECOND = 1000 * NANOS_PER_MILLI;
constexpr Nanos NEVER = std::numeric_limits<Nanos>::max();

class Clock;

// A one-shot event source that a chip or a line owns.
class Timer {
public:
    Timer(Clock& clock, std::function<void()> onFire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void ArmAt(Nanos when);  // replaces an earlier arming
    void ArmIn(Nanos delay);
    void Disarm();
    bool Armed() const { return due_ != NEVER; }
    Nanos Due() const { return due_; }
    // A timer that only moves bytes on inside a device: it still fires at its
    // own virtual time, but a clock run in step with the wall clock may let
    // it wait for its next wake (see RealTimePacer::Run).
    void SetDeferrable() { deferrable_ = true; }

private:
    friend class Clock;
    Clock& clock_;
    std::function<void()> onFire_;
    Nanos due_ = NEVER;
    uint64_t order_ = 0;
    bool deferrable_ = false;
};

class Clock {
public:
    Nanos Now() const { return now_; }
    Nanos NextDue() const { return nextDue_; }
    // The next time a timer that is not deferrable is due.
    Nanos NextPromptDue() const;

    // Moves time to target, firing every timer due on the way at its own time.
    void AdvanceTo(Nanos target) {
        if (target < nextDue_) {
            if (target > now_) now_ = target;
            return;
        }
        FireUntil(target);
    }
    void Advance(Nanos delta) { AdvanceTo(now_ + delta); }

    // Counts the timers fired so far; a poll that sees it unchanged knows
    // that nothing happened in between.
    uint64_t FiredCount() const { return fired_; }
    // Back to time 0, as new. Only with no timer armed: their owners are
    // gone, or have disarmed them.
    void Reset();

    // A chip answering a register read may say until when the value it gave
    // cannot change (its own next edge). The machine uses it to let a polling
    // loop skip ahead; a read with no hint never skips.
    void HintStableUntil(Nanos until) { stableHint_ = until; }
    Nanos TakeStableHint() {
        const Nanos hint = stableHint_;
        stableHint_ = 0;
        return hint;
    }

private:
    friend class Timer;
    void FireUntil(Nanos target);
    void Arm(Timer* timer, Nanos when);
    void Remove(Timer* timer);
    void RecomputeNextDue();

    Nanos now_ = 0;
    Nanos nextDue_ = NEVER;
    Nanos stableHint_ = 0;
    uint64_t fired_ = 0;
    uint64_t armings_ = 0;
    std::vector<Timer*> armed_;
};
