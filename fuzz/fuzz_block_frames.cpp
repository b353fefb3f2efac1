// The block link's frame reader on the PC's side: byte 0 picks the machine
// (bit 0) and what is read (the rest, modulo 3): a data frame, an ACK
// control frame or a whole block (handshake, frame, answer), while a hostile
// peer sends the remaining bytes as chunks (HostilePeer), with noise on the
// line whenever it falls quiet: a frame's byte that never comes times out
// in 3 s without ESC, up to 45 times a frame, which costs minutes of real
// time an input. Each read must end with its own result and leave the
// machine as it found it.
#include <cstdio>
#include <cstdlib>

#include "blocklink/block_frame_io.h"
#include "blocklink/block_frames.h"
#include "fuzz/fuzz_support.h"
#include "link/clock.h"
#include "link/control_bytes.h"
#include "link/link.h"

namespace {

// Longer than the PC's pause before each frame it sends.
constexpr Nanos GIVE_UP = 45 * NANOS_PER_MILLI;
// Once the peer has said all it has: longer than the noise takes to start
// and a frame head read from it to fail, so the PC has read what came.
constexpr Nanos SETTLE = 12 * NANOS_PER_MILLI;
// Longer than a read that takes no ESC: the largest data frame at 9600 bit/s.
constexpr Nanos HANG_AFTER = 3 * NANOS_PER_SECOND;

constexpr uint16_t BLOCK_BUFFER = 1024;
// What the line brings once the peer has fallen quiet: frame heads of no
// type, so a byte is never waited for out to its time-out and a frame head
// read from the noise fails within a few bytes, at whatever byte it begins.
const std::vector<uint8_t> LINE_NOISE = {0x00, 0x00, 0x96, 0xFF};

int16_t ReadOnPc(uint8_t how, uint8_t* buffer) {
    uint16_t length = 0;
    switch (how % 3) {
        case 0: return BlockReceiveDataFrame(1, buffer, &length);
        case 1: return BlockReceiveControl(ACK);
        default: return BlockReceiveBlock(buffer, 1);
    }
}

void PcSide(uint8_t flags, const uint8_t* data, size_t size) {
    MachineFixture& fixture = ResetMachine((flags & 1) ? MachineKind::Pc98 : MachineKind::At);
    ClockStartup();
    const RestingState before = fixture.Resting();
    if (LinkOpen(LINK_BLOCK, 1, "9N81N") != 0) std::abort();
    LinkSetDirection(DIR_RECEIVE);
    HostilePeer peer(fixture.line, fixture.machine.GetClock(), data, size);
    peer.NoiseWhenQuiet(LINE_NOISE);
    GiveUpKeys keys(
        fixture.machine.GetClock(), GIVE_UP, [&peer] { return peer.LastTraffic(); }, Keyboard::ESC);
    keys.PressWhen([&peer] { return peer.Spent(SETTLE); });
    keys.HangAfter(HANG_AFTER);
    fixture.machine.GetKeyboard().SetSource(&keys);
    uint8_t buffer[BLOCK_BUFFER];
    const int16_t result = ReadOnPc(static_cast<uint8_t>(flags >> 1), buffer);
    LinkEndDirection();
    LinkClose();
    fixture.machine.GetKeyboard().SetSource(nullptr);
    if (result < -1 && result != RESULT_ABORTED) {
        std::fprintf(stderr, "unexpected result %d\n", result);
        std::abort();
    }
    ExpectResting(before, fixture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    PcSide(data[0], data + 1, size - 1);
    return 0;
}
