// The pacer's waits on Windows: one WaitForMultipleObjects over the
// endpoints' handles (a socket's event, an overlapped read's event, the
// console input, the stop event), each of which stays signalled until its
// endpoint has been serviced.
#include <windows.h>

#include "lines/real_time_pacer.h"

namespace {

// Windows waits in milliseconds: a wait is rounded up, never to a spin.
DWORD Milliseconds(Nanos span) {
    if (span <= 0) return 0;
    return static_cast<DWORD>((span + NANOS_PER_MILLI - 1) / NANOS_PER_MILLI);
}

bool Signalled(HANDLE handle) { return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace

Nanos WallNow() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const LONGLONG seconds = now.QuadPart / frequency;
    const LONGLONG rest = now.QuadPart % frequency;
    return static_cast<Nanos>(seconds) * NANOS_PER_SECOND + static_cast<Nanos>(rest * NANOS_PER_SECOND / frequency);
}

void SleepFor(Nanos span) { ::Sleep(Milliseconds(span)); }

bool WaitOnEndpoints(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable) {
    std::vector<HANDLE> handles;
    std::vector<size_t> owners;
    for (size_t i = 0; i < endpoints.size() && handles.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
        // One handle serves input and output: a flooded line with nothing to
        // send is left out until it is looked at again.
        const bool wanted = endpoints[i]->WantsInput() || endpoints[i]->OutputPending();
        if (endpoints[i]->Descriptor() == NO_WAIT_HANDLE || !wanted) continue;
        handles.push_back(endpoints[i]->Descriptor());
        owners.push_back(i);
    }
    readable.assign(endpoints.size(), false);
    if (handles.empty()) {
        SleepFor(timeout);
        return false;
    }
    const DWORD woken =
        ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, Milliseconds(timeout));
    if (woken >= WAIT_OBJECT_0 + handles.size()) return false;
    for (size_t k = woken - WAIT_OBJECT_0; k < handles.size(); ++k) readable[owners[k]] = Signalled(handles[k]);
    return true;
}
