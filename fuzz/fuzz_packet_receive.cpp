// The packet receiver and both reply readers against a hostile organiser on
// the direct link. Byte 0 picks the machine (bit 0) and the reader (the
// rest, modulo 3); the remaining bytes are the organiser's chunks (see
// HostilePeer). Every read must end with one of its results, within the
// give-up bound, and leave the machine as it found it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "link/clock.h"
#include "link/link.h"
#include "protocol/packet_receive.h"
#include "protocol/replies.h"

namespace {

// Longer than any answer the peer gives or the PC gives it.
constexpr Nanos GIVE_UP = 10 * NANOS_PER_MILLI;
// Once the peer has said all it has: time for the PC to have read it.
constexpr Nanos SETTLE = 2 * NANOS_PER_MILLI;

int16_t Read(uint8_t which) {
    switch (which % 3) {
        case 0: return ReceivePacket();
        case 1: return ReadCommandReply();
        default: return ReadUploadReply();
    }
}

bool Allowed(int16_t result) {
    return result == 0 || result == -1 || result == RESULT_EOT || result == RESULT_CAN || result == RESULT_ABORTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    MachineFixture& fixture = ResetMachine((data[0] & 1) ? MachineKind::Pc98 : MachineKind::At);
    ClockStartup();
    const RestingState before = fixture.Resting();
    if (LinkOpen(LINK_DIRECT, 1, "9N81N") != 0) std::abort();
    HostilePeer peer(fixture.line, fixture.machine.GetClock(), data + 1, size - 1);
    GiveUpKeys keys(
        fixture.machine.GetClock(), GIVE_UP, [&peer] { return peer.LastTraffic(); }, Keyboard::ESC);
    keys.PressWhen([&peer] { return peer.Spent(SETTLE); });
    fixture.machine.GetKeyboard().SetSource(&keys);
    const int16_t result = Read(static_cast<uint8_t>(data[0] >> 1));
    LinkEndDirection();
    LinkClose();
    fixture.machine.GetKeyboard().SetSource(nullptr);
    if (!Allowed(result)) {
        std::fprintf(stderr, "unexpected result %d\n", result);
        std::abort();
    }
    ExpectResting(before, fixture);
    return 0;
}
