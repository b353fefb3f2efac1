#include "emulator/virtual_clock.h"

#include <algorithm>
#include <stdexcept>

Timer::Timer(Clock& clock, std::function<void()> onFire) : clock_(clock), onFire_(std::move(onFire)) {}

Timer::~Timer() { Disarm(); }

void Timer::ArmAt(Nanos when) { clock_.Arm(this, when); }

void Timer::ArmIn(Nanos delay) { clock_.Arm(this, clock_.Now() + delay); }

void Timer::Disarm() {
    if (Armed()) clock_.Remove(this);
}

void Clock::Arm(Timer* timer, Nanos when) {
    if (timer->Armed()) Remove(timer);
    timer->due_ = std::max(when, now_);
    timer->order_ = armings_++;
    armed_.push_back(timer);
    if (timer->due_ < nextDue_) nextDue_ = timer->due_;
}

void Clock::Remove(Timer* timer) {
    const auto it = std::find(armed_.begin(), armed_.end(), timer);
    if (it != armed_.end()) armed_.erase(it);
    const bool wasNext = timer->due_ == nextDue_;
    timer->due_ = NEVER;
    if (wasNext) RecomputeNextDue();
}

void Clock::Reset() {
    if (!armed_.empty()) throw std::logic_error("the clock was reset with timers armed");
    now_ = 0;
    nextDue_ = NEVER;
    stableHint_ = 0;
    fired_ = 0;
    armings_ = 0;
}

void Clock::RecomputeNextDue() {
    nextDue_ = NEVER;
    for (const Timer* t : armed_) nextDue_ = std::min(nextDue_, t->due_);
}

Nanos Clock::NextPromptDue() const {
    Nanos due = NEVER;
    for (const Timer* t : armed_)
        if (!t->deferrable_) due = std::min(due, t->due_);
    return due;
}

void Clock::FireUntil(Nanos target) {
    while (nextDue_ <= target) {
        Timer* first = nullptr;
        for (Timer* t : armed_) {
            if (t->due_ == nextDue_ && (first == nullptr || t->order_ < first->order_)) first = t;
        }
        now_ = std::max(now_, first->due_);
        Remove(first);
        ++fired_;
        first->onFire_();
    }
    now_ = std::max(now_, target);
}
