// The far end of the block link: a partner that speaks the block frame
// protocol on the virtual clock. As a receiver it answers ENQ with SYN and a
// data frame with ACK or NAK, and keeps the blocks it accepted; as a sender
// it cuts a byte stream into blocks 1, 2, ... and a last block FFFFh and
// sends each after an ENQ/SYN handshake, again after a NAK or silence. It
// keeps every frame that came from the PC, with the time its last byte came.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "lines/line.h"

struct BlockPeerFaults {
    uint32_t nakFrames = 0;               // answer the first N good data frames with NAK
    bool nakAlways = false;               // answer every data frame with NAK
    bool cancel = false;                  // answer every data frame with CAN
    std::optional<uint32_t> silentAfter;  // send nothing after N frames of its own
    uint32_t corruptFrames = 0;           // send its first N data frames with a wrong checksum
};

struct PeerFrame {
    Nanos at = 0;  // when its last byte arrived
    bool data = false;
    uint8_t code = 0;     // control frames
    uint16_t number = 0;  // data frames, from here on
    std::vector<uint8_t> bytes;
    bool wellFormed = false;  // marker 10h and a matching checksum
};

struct PeerBlock {
    uint16_t number;
    std::vector<uint8_t> bytes;
};

class BlockPeer : public Line {
public:
    static constexpr uint8_t ENQ = 0x05;
    static constexpr uint8_t ACK = 0x06;
    static constexpr uint8_t NAK = 0x15;
    static constexpr uint8_t SYN = 0x16;
    static constexpr uint8_t CAN = 0x18;
    static constexpr uint16_t LAST = 0xFFFF;

    explicit BlockPeer(const BlockPeerFaults& faults = {});
    ~BlockPeer() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

    // Sends stream in blocks of blockSize bytes (up to 1024), the first ENQ
    // after delay.
    void SendStream(const std::vector<uint8_t>& stream, Nanos delay = 0, uint16_t blockSize = 512);

    // Everything the PC sent, the frames read from it, the blocks accepted.
    const std::vector<uint8_t>& Wire() const { return wire_; }
    const std::vector<PeerFrame>& Frames() const { return frames_; }
    const std::vector<PeerBlock>& Blocks() const { return blocks_; }
    std::vector<uint8_t> ReceivedStream() const;
    // The last block (FFFFh) of a transfer has been accepted.
    bool TransferEnded() const { return ended_; }
    // Told the bytes of each transfer once its last block has been accepted
    // (and acknowledged); it may start sending an answer.
    std::function<void(const std::vector<uint8_t>&)> onTransfer;

    // Its line settings and how long it takes before it answers a frame.
    FrameFormat format = MakeFrameFormat(9600, 8, Parity::None, 1);
    Nanos answerDelay = 10 * NANOS_PER_MILLI;
    // How often it repeats ENQ while no SYN comes, how long it waits for
    // ACK, and when it gives a block up.
    Nanos enquiryInterval = NANOS_PER_SECOND;
    Nanos answerWait = 5 * NANOS_PER_SECOND;
    Nanos blockGiveUp = 60 * NANOS_PER_SECOND;

private:
    enum class Parse : uint8_t { Hunt, Body };
    enum class Sending : uint8_t { Idle, Enquiring, AwaitingAnswer };

    void OnCharacter(uint8_t data, const FrameFormat& sentWith);
    void Feed(uint8_t byte);
    void FrameComplete();
    void OnControl(uint8_t code);
    void OnDataFrame(const PeerFrame& frame);
    void EndTransfer();
    void Enquire();
    void SendDataFrame();
    void NextBlock();
    void OnProtocolTimer();

    void SendControl(uint8_t code);
    void SendFrame(std::vector<uint8_t> frame);
    void TransmitNext();

    BlockPeerFaults faults_;
    SerialLineSide* port_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<Timer> transmitTimer_;
    std::unique_ptr<Timer> protocolTimer_;
    std::vector<uint8_t> output_;
    size_t outputNext_ = 0;
    uint32_t framesSent_ = 0;

    std::vector<uint8_t> wire_;
    std::vector<PeerFrame> frames_;
    Parse parse_ = Parse::Hunt;
    int zeros_ = 0;
    uint8_t type_ = 0;
    std::vector<uint8_t> body_;
    Nanos lastByteAt_ = 0;

    std::vector<PeerBlock> blocks_;
    uint16_t expected_ = 1;
    size_t transferFirst_ = 0;  // where the transfer in progress starts in blocks_
    bool ended_ = false;
    uint32_t naksGiven_ = 0;

    std::vector<PeerBlock> outgoing_;
    size_t outgoingNext_ = 0;
    Sending sending_ = Sending::Idle;
    Nanos blockStarted_ = 0;
    uint32_t framesCorrupted_ = 0;
};
