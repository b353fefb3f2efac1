// The far end of the block link: a partner that speaks the block frame
// protocol on the virtual clock as its receiving and sending steps do, one
// step at a time (it reads only while it is not writing, and takes what came
// meanwhile afterwards), and as strictly as they allow: a byte is waited for
// 3 s, a frame head needs two zeros among its first five bytes and the sync
// byte within forty more.
//
// As a receiver it answers ENQ with SYN, then reads a data frame: the block
// it expects (or the last block, FFFFh) well framed is answered ACK and
// kept; anything else, a repeat of the block before included, is answered
// NAK, and it waits for the next ENQ. With no ENQ for 360 s it sends CAN and
// waits again. As a sender it cuts a byte stream into blocks 1, 2, ... and a
// last block FFFFh; for each it repeats ENQ until SYN comes (for 360 s, then
// 10 s for a block's later attempts; CAN when none comes), sends the data
// frame, and reads ACK; anything else is a failed attempt, and after three
// the stream is given up. It keeps every frame that came from the PC, with
// the time its last byte came.
#pragma once

#include <cstdint>
#include <deque>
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
    uint32_t lostAcks = 0;                // keep the first N blocks, but their ACK never reaches the PC
    uint32_t missedAcks = 0;              // not hear the PC's ACK to its first N data frames
    Nanos frameGap = 0;                   // stop this long inside each data frame it sends (after its length)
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

    // Its line settings and the pause before each frame it sends.
    FrameFormat format = MakeFrameFormat(9600, 8, Parity::None, 1);
    Nanos framePause = 40 * NANOS_PER_MILLI;
    // How often it repeats ENQ while no SYN comes.
    Nanos enquiryInterval = NANOS_PER_SECOND;

private:
    // The step it is in: waiting for ENQ and reading the data frame after
    // its SYN (receiving), or waiting for SYN and reading the answer to its
    // data frame (sending).
    enum class Step : uint8_t { AwaitEnq, ReadData, AwaitSyn, ReadAnswer };
    // Where a frame read stands.
    enum class Read : uint8_t { Hunt, Preamble, Sync, Type, Body };

    void OnCharacter(uint8_t data, const FrameFormat& sentWith);
    void Record(uint8_t byte);
    void TakeInput();
    void StartRead(bool hunt);
    void Feed(uint8_t byte);
    void TakeHeadByte(bool zero);
    void TakeBodyByte(uint8_t byte);
    void ReadTimedOut();
    uint8_t ExpectedType() const;
    void FrameRead();
    void ReadFailed();
    void OnFrame(const PeerFrame& frame);
    void OnReadFailed();
    void OnStepTimer();

    void Listen();
    void OnDataFrame(const PeerFrame& frame);
    void EndTransfer();
    void StartBlock(Nanos handshakeWait, Nanos delay = 0);
    void Enquire();
    void SendDataFrame();
    void NextBlock();
    void AttemptFailed();
    void EndStream();

    bool Writing() const { return !output_.empty(); }
    void SendControl(uint8_t code);
    void SendFrame(const std::vector<uint8_t>& frame, size_t gapAfter = 0);
    void ArmTransmit();
    void TransmitNext();

    BlockPeerFaults faults_;
    SerialLineSide* port_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<Timer> transmitTimer_;
    std::unique_ptr<Timer> readTimer_;
    std::unique_ptr<Timer> stepTimer_;
    uint32_t framesSent_ = 0;

    // What it writes: each byte with the pause before it.
    std::deque<std::pair<Nanos, uint8_t>> output_;
    // What came while it was writing, or before a read took it.
    std::deque<uint8_t> input_;
    bool taking_ = false;
    std::vector<uint8_t> wire_;
    std::vector<PeerFrame> frames_;
    bool recording_ = false;  // inside a frame, as Record cuts them
    int recordZeros_ = 0;
    uint8_t recordType_ = 0;
    std::vector<uint8_t> recorded_;
    Read read_ = Read::Hunt;
    int reads_ = 0;
    int zeros_ = 0;
    uint8_t type_ = 0;
    std::vector<uint8_t> body_;

    Step step_ = Step::AwaitEnq;

    std::vector<PeerBlock> blocks_;
    uint16_t expected_ = 1;
    size_t transferFirst_ = 0;  // where the transfer in progress starts in blocks_
    bool ended_ = false;
    uint32_t naksGiven_ = 0;
    uint32_t acksLost_ = 0;

    std::vector<PeerBlock> outgoing_;
    size_t outgoingNext_ = 0;
    int attempts_ = 0;  // failed attempts at the block being sent
    Nanos handshakeEnd_ = 0;
    uint32_t framesCorrupted_ = 0;
    uint32_t acksMissed_ = 0;
};
