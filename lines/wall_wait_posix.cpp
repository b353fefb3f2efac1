#include <poll.h>
#include <time.h>

#include "lines/real_time_pacer.h"
#include "lines/wall_wait.h"

namespace {
timespec Timespec(Nanos time) {
    return timespec{static_cast<time_t>(time / NANOS_PER_SECOND), static_cast<long>(time % NANOS_PER_SECOND)};
}
}  // namespace

Nanos WallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

void SleepFor(Nanos time) {
    const timespec wait = Timespec(time);
    ::nanosleep(&wait, nullptr);
}

bool WaitOnEndpoints(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable) {
    std::vector<pollfd> fds;
    for (const RealTimeEndpoint* e : endpoints) {
        const short events = static_cast<short>((e->WantsInput() ? POLLIN : 0) | (e->OutputPending() ? POLLOUT : 0));
        fds.push_back({e->Descriptor(), events, 0});  // a negative descriptor is left out by ppoll
    }
    const timespec wait = Timespec(timeout);
    const bool ready = ::ppoll(fds.data(), fds.size(), &wait, nullptr) > 0;
    readable.assign(endpoints.size(), false);
    for (size_t i = 0; ready && i < fds.size(); ++i) readable[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return ready;
}
