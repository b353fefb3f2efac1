/*
 * Hands out one shared WallClock, built on first use, that keeps no state and forwards time, sleep
 * and endpoint waits to free functions.
 */
#include "lines/wall_wait.h"

namespace {
class HostWall : public WallClock {
public:
    Nanos Now() override { return WallNow(); }
    void Sleep(Nanos time) override { SleepFor(time); }
    bool Wait(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable) override {
        return WaitOnEndpoints(endpoints, timeout, readable);
    }
};
}  // namespace

WallClock& HostWallClock() {
    static HostWall wall;
    return wall;
}
