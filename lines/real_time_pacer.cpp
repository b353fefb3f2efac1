#include "lines/real_time_pacer.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

Nanos WallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

RealTimePacer::RealTimePacer(Clock& clock)
    : clock_(clock), step_(clock, [] {}), wallOrigin_(WallNow()), virtualOrigin_(clock.Now()) {}

Nanos RealTimePacer::VirtualFromWall() {
    Nanos now = virtualOrigin_ + (WallNow() - wallOrigin_);
    if (now - clock_.Now() > MAX_LAG) {
        virtualOrigin_ -= now - clock_.Now() - MAX_LAG;
        now = clock_.Now() + MAX_LAG;
    }
    return now;
}

void RealTimePacer::Remove(RealTimeEndpoint& endpoint) {
    endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), &endpoint), endpoints_.end());
}

void RealTimePacer::RunOnFrom(Nanos virtualNow) {
    const Nanos ahead = virtualNow - VirtualFromWall();
    if (ahead > 0) virtualOrigin_ += ahead;
}

bool RealTimePacer::ServiceAll() {
    bool came = false;
    for (RealTimeEndpoint* e : endpoints_) came = e->Service() || came;
    return came;
}

void RealTimePacer::ServiceOutput() {
    for (RealTimeEndpoint* e : endpoints_) e->ServiceOutput();
}

bool RealTimePacer::Wait(Nanos timeout) {
    std::vector<pollfd> fds;
    for (const RealTimeEndpoint* e : endpoints_) {
        const short events = static_cast<short>(POLLIN | (e->OutputPending() ? POLLOUT : 0));
        fds.push_back({e->Descriptor(), events, 0});  // a negative descriptor is left out by ppoll
    }
    const timespec wait{static_cast<time_t>(timeout / NANOS_PER_SECOND), static_cast<long>(timeout % NANOS_PER_SECOND)};
    const bool ready = ::ppoll(fds.data(), fds.size(), &wait, nullptr) > 0;
    readable_.assign(endpoints_.size(), false);
    for (size_t i = 0; ready && i < fds.size(); ++i) readable_[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return ready;
}

bool RealTimePacer::ServiceReady() {
    bool came = false;
    for (size_t i = 0; i < endpoints_.size(); ++i) {
        if (i < readable_.size() && readable_[i]) came = endpoints_[i]->Service() || came;
        else endpoints_[i]->ServiceOutput();
    }
    return came;
}

Nanos RealTimePacer::Pace(Nanos virtualNow, Nanos) {
    // What the kernel already holds is taken in before the program looks again.
    bool came = ServiceAll();
    if (!came) {
        const Nanos ahead = virtualNow - VirtualFromWall();
        const bool woken = Wait(std::max<Nanos>(ahead - OUTPUT_LEAD, 0));
        came = ServiceReady();
        if (woken && !came && ahead > OUTPUT_LEAD) return virtualNow;  // room for output: wait out the rest on the next ask
    }
    if (came) RunOnFrom(virtualNow);
    step_.ArmAt(virtualNow + PACE_STEP);
    return virtualNow + PACE_STEP;
}

void RealTimePacer::Flush(Nanos limit) {
    const Nanos end = WallNow() + limit;
    for (;;) {
        ServiceAll();
        const bool pending = std::any_of(endpoints_.begin(), endpoints_.end(), [](const RealTimeEndpoint* e) {
            return e->Descriptor() >= 0 && e->OutputPending();
        });
        const Nanos left = end - WallNow();
        if (!pending || left <= 0) return;
        Wait(left);
    }
}

void RealTimePacer::SleepUntil(Nanos virtualTime) {
    const Nanos left = virtualTime - VirtualFromWall();
    if (left <= 0) return;
    const timespec wait{static_cast<time_t>(left / NANOS_PER_SECOND), static_cast<long>(left % NANOS_PER_SECOND)};
    ::nanosleep(&wait, nullptr);  // a signal ends it early, and done() is asked next
}

void RealTimePacer::Run(const std::function<bool()>& done) {
    Nanos lastWake = 0;
    while (!done()) {
        clock_.AdvanceTo(VirtualFromWall());
        ServiceOutput();
        if (done()) return;
        // What comes within a batch of the last wake waits for the batch's
        // end; a timer due soon after it is slept to, and the line is then
        // only looked at. The clock stands where this wake left it until the
        // next turn, so what is read is taken from there on, its timers
        // firing together, each at its own virtual time.
        const Nanos due = std::min(clock_.NextDue(), clock_.Now() + RUN_WAKE);
        const Nanos batchEnd = lastWake + RUN_BATCH;
        if (due <= batchEnd + RUN_BATCH) {
            SleepUntil(std::max(due, batchEnd));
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
