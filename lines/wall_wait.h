// The pacer's waiting on the host, the one part of it that is the
// operating system's: the wall clock, a plain sleep, and a wait on the
// endpoints' descriptors. Another host provides these three and nothing else.
#pragma once

#include <vector>

#include "emulator/virtual_clock.h"

class RealTimeEndpoint;

// Monotonic wall-clock time in nanoseconds.
Nanos WallNow();
// Sleeps up to time (a signal ends it early).
void SleepFor(Nanos time);
// Waits up to timeout (0: only looks) for input on an endpoint or room for
// its pending output; readable[i] tells whether endpoints[i] has input (or
// an end) to read. True when a descriptor became ready.
bool WaitOnEndpoints(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable);

// The same three as the pacer is given them: the host's, or a test's that
// drives time itself.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual Nanos Now() = 0;
    virtual void Sleep(Nanos time) = 0;
    virtual bool Wait(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable) = 0;
};

WallClock& HostWallClock();
