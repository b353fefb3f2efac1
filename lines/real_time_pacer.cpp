#include "lines/real_time_pacer.h"

#include <algorithm>

RealTimePacer::RealTimePacer(Clock& clock, WallClock& wall)
    : clock_(clock), wall_(wall), step_(clock, [] {}), wallOrigin_(wall.Now()), virtualOrigin_(clock.Now()) {}

Nanos RealTimePacer::VirtualFromWall() {
    Nanos now = virtualOrigin_ + (wall_.Now() - wallOrigin_);
    if (now - clock_.Now() > MAX_LAG) {
        virtualOrigin_ -= now - clock_.Now() - MAX_LAG;
        now = clock_.Now() + MAX_LAG;
    }
    return now;
}

void RealTimePacer::Remove(RealTimeEndpoint& endpoint) {
    endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), &endpoint), endpoints_.end());
}

bool RealTimePacer::ServiceAll() {
    bool came = false;
    for (RealTimeEndpoint* e : endpoints_) came = e->Service() || came;
    return came;
}

void RealTimePacer::ServiceOutput() {
    for (RealTimeEndpoint* e : endpoints_) e->ServiceOutput();
}

bool RealTimePacer::ServiceReady() {
    bool came = false;
    for (size_t i = 0; i < endpoints_.size(); ++i) {
        if (i < readable_.size() && readable_[i]) came = endpoints_[i]->Service() || came;
        else endpoints_[i]->ServiceOutput();
    }
    return came;
}

Nanos RealTimePacer::Step() const {
    Nanos step = PACE_STEP;
    for (const RealTimeEndpoint* e : endpoints_) {
        if (e->CharacterTime() > 0) step = std::min(step, STEP_CHARACTERS * e->CharacterTime());
    }
    return step;
}

void RealTimePacer::NoteLineChanges() {
    for (const RealTimeEndpoint* e : endpoints_) {
        const Nanos at = e->LineChangedAt();
        if (at <= lineChangeSeen_) continue;
        if (at >= holdEnd_) holdEnd_ = at + LINE_CHANGE_HOLD;
        lineChangeSeen_ = at;
    }
}

Nanos RealTimePacer::Pace(Nanos virtualNow, Nanos) {
    const Nanos step = Step();
    sentNow_ = OutputPending();
    if (sentNow_) sentAt_ = wall_.Now(), answerAt_ = 0;
    // What the kernel already holds is taken in before the program looks again.
    if (ServiceAll()) NoteInput();
    NoteLineChanges();
    for (;;) {
        const Nanos ahead = virtualNow - VirtualFromWall();
        peakAhead_ = std::max(peakAhead_, ahead);
        const Nanos lead = Answering() ? step - ANSWER_STEP : 0;
        if (ahead <= lead && HoldLeft() <= 0) break;
        Wait(std::max(ahead - lead, HoldLeft()));
        // Input, a key or a signal: the machine answers from where it stands.
        if (!ServiceReady()) continue;
        NoteLineChanges();
        if (AnswerToSent()) StandAt(virtualNow);
        NoteInput();
        if (ahead <= step && HoldLeft() <= 0) break;
    }
    const Nanos next = std::max(VirtualFromWall() + (AwaitingAnswer() ? ANSWER_STEP : step), virtualNow);
    step_.ArmAt(next);
    return next;
}

bool RealTimePacer::AnswerToSent() const {
    const Nanos quietBy = wall_.Now() - ANSWER_QUIET;
    return SentSinceInput() && std::all_of(endpoints_.begin(), endpoints_.end(),
                                           [quietBy](const RealTimeEndpoint* e) { return e->QuietSince() <= quietBy; });
}

void RealTimePacer::StandAt(Nanos virtualNow) {
    const Nanos ahead = virtualNow - VirtualFromWall();
    if (ahead > 0) virtualOrigin_ += ahead;
}

void RealTimePacer::NoteInput() {
    if (AwaitingAnswer()) answerAt_ = wall_.Now();
    inputAt_ = wall_.Now();
}

void RealTimePacer::Flush(Nanos limit) {
    const Nanos end = wall_.Now() + limit;
    for (;;) {
        ServiceAll();
        const bool pending = std::any_of(endpoints_.begin(), endpoints_.end(), [](const RealTimeEndpoint* e) {
            return e->Descriptor() != NO_WAIT_HANDLE && e->OutputPending();
        });
        const Nanos left = end - wall_.Now();
        if (!pending || left <= 0) return;
        Wait(left);
    }
}

void RealTimePacer::SleepUntil(Nanos virtualTime) {
    const Nanos left = virtualTime - VirtualFromWall();
    if (left > 0) wall_.Sleep(left);  // a signal ends it early, and done() is asked next
}

bool RealTimePacer::OutputPending() const {
    return std::any_of(endpoints_.begin(), endpoints_.end(),
                       [](const RealTimeEndpoint* e) { return e->OutputPending(); });
}

void RealTimePacer::Run(const std::function<bool()>& done) {
    Nanos lastWake = 0;
    Nanos lastOutput = wall_.Now();
    while (!done()) {
        clock_.AdvanceTo(VirtualFromWall());
        if (OutputPending()) lastOutput = wall_.Now();
        ServiceOutput();
        if (done()) return;
        // What comes within a batch of the last wake, and a deferrable timer
        // due meanwhile, wait for the batch's end; any other timer is slept to
        // exactly. A wake due soon is slept to and the line then only looked
        // at. The clock stands where this wake left it until the next turn,
        // so what is read is taken from there on, its timers firing together,
        // each at its own virtual time.
        const Nanos batch = wall_.Now() - lastOutput < ANSWERING_SPELL ? RUN_BATCH : STREAM_BATCH;
        const Nanos batchEnd = lastWake + batch;
        const Nanos due =
            std::min({clock_.NextPromptDue(), std::max(clock_.NextDue(), batchEnd), clock_.Now() + RUN_WAKE});
        if (due <= batchEnd + batch) {
            SleepUntil(due);
            lastWake = VirtualFromWall();
            ServiceAll();  // a read finds what is there, without a poll first
            continue;
        }
        SleepUntil(batchEnd);
        Wait(std::max<Nanos>(due - VirtualFromWall(), 0));
        lastWake = VirtualFromWall();
        ServiceReady();
    }
}
