// The block link's frame reader on the organiser's side: the block peer
// speaking the PC-link state, fed the input as the PC's bytes, one per
// character time, then left to run out its own waits.
#include "organiser/block_pc_link_peer.h"

namespace {

// The PC's port as the block peer sees it: it takes what the peer sends.
class SilentPort : public SerialLineSide {
public:
    void ReceiveCharacter(uint8_t, const FrameFormat&) override {}
    void SetModemInputs(const ModemInputs&) override {}
    FrameFormat Format() const override { return MakeFrameFormat(9600, 8, Parity::None, 1); }
    ModemOutputs Outputs() const override { return ModemOutputs{true, true, false}; }
};

void OrganiserSide(const uint8_t* data, size_t size) {
    Clock clock;
    SilentPort port;
    BlockPcLinkPeer peer;
    peer.Attach(port, clock);
    const FrameFormat format = port.Format();
    for (size_t i = 0; i < size; ++i) {
        clock.Advance(format.FrameTime());
        port.onTransmit(data[i], format);
    }
    clock.Advance(10 * 60 * NANOS_PER_SECOND);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OrganiserSide(data, size);
    return 0;
}
