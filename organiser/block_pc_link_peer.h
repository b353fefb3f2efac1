// The organiser's PC-link state on the far end of the block link. The block
// peer carries the frames; each block transfer the PC completes is handed
// byte by byte to a PC-link session, and what the session answers is
// gathered and sent back as one block transfer, because the PC reads one
// transfer per receive direction (after its last block it reads zeros).
// A session starts on an SOH; once it has ended, the next SOH starts another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "lines/line.h"
#include "organiser/block_peer.h"
#include "organiser/faults.h"
#include "organiser/organiser_session.h"
#include "organiser/organiser_store.h"

class BlockPcLinkPeer : public Line {
public:
    explicit BlockPcLinkPeer(const OrganiserFaults& faults = {}, const BlockPeerFaults& blockFaults = {});
    ~BlockPcLinkPeer() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

    const OrganiserStore& Store() const { return store_; }
    // The frames and blocks underneath.
    const BlockPeer& Peer() const { return peer_; }
    // The transfers that came from the PC and those sent back, in order.
    const std::vector<Bytes>& TransfersIn() const { return transfersIn_; }
    const std::vector<Bytes>& TransfersOut() const { return transfersOut_; }

private:
    class Port;

    void OnTransfer(const Bytes& transfer);
    void Take(uint8_t byte);
    void Gather(const uint8_t* bytes, size_t count, Nanos delay);
    void After(Nanos delay, std::function<void()> action);
    void OnSessionTimer();
    void SendGathered();

    OrganiserFaults faults_;
    OrganiserStore store_;
    BlockPeer peer_;
    Clock* clock_ = nullptr;
    std::unique_ptr<Port> sessionPort_;
    std::unique_ptr<OrganiserSession> session_;
    std::unique_ptr<Timer> sessionTimer_;
    std::function<void()> sessionAction_;

    Bytes gathered_;
    Nanos gatheredDelay_ = 0;
    std::vector<Bytes> transfersIn_;
    std::vector<Bytes> transfersOut_;
};
