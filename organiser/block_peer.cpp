#include "organiser/block_peer.h"

#include <algorithm>

namespace {

constexpr uint8_t SYNC = 0x96;
constexpr uint8_t TYPE_DATA = 0x81;
constexpr uint8_t TYPE_CONTROL = 0x82;
constexpr uint8_t MARKER = 0x10;
constexpr uint8_t PREAMBLE[] = {0x00, 0x00, 0x00, 0x00, 0x00, SYNC};
constexpr uint8_t FILLER[] = {0x01, 0x40, 0xFE};
// A frame head: two zeros among its first five bytes, then the sync byte
// within forty more; a time-out counts as a byte there.
constexpr int PREAMBLE_READS = 5;
constexpr int PREAMBLE_ZEROS = 2;
constexpr int SYNC_READS = 40;
// Data frame body after the type: marker, number, filler, length, then the
// data and the checksum.
constexpr size_t BODY_NUMBER = 1;
constexpr size_t BODY_LENGTH = 6;
constexpr size_t BODY_HEAD = 8;
constexpr size_t CHECKSUM_SIZE = 2;
// Where a data frame's data begins, counted from its first preamble byte.
constexpr size_t FRAME_DATA_AT = sizeof PREAMBLE + 1 + BODY_HEAD;
constexpr uint16_t MAX_DATA = 1024;
constexpr int BLOCK_ATTEMPTS = 3;
// How long a byte is waited for, and a handshake: the first of a block,
// and a sender's later attempts at the same block.
constexpr Nanos BYTE_WAIT = 3 * NANOS_PER_SECOND;
constexpr Nanos FIRST_HANDSHAKE = 360 * NANOS_PER_SECOND;
constexpr Nanos RETRY_HANDSHAKE = 10 * NANOS_PER_SECOND;

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void PutWord(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t Sum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> Head(uint8_t type) {
    std::vector<uint8_t> frame(std::begin(PREAMBLE), std::end(PREAMBLE));
    frame.push_back(type);
    return frame;
}

}  // namespace

BlockPeer::BlockPeer(const BlockPeerFaults& faults) : faults_(faults) {}

BlockPeer::~BlockPeer() = default;

void BlockPeer::Attach(SerialLineSide& port, Clock& clock) {
    port_ = &port;
    clock_ = &clock;
    transmitTimer_ = std::make_unique<Timer>(clock, [this] { TransmitNext(); });
    readTimer_ = std::make_unique<Timer>(clock, [this] { ReadTimedOut(); });
    stepTimer_ = std::make_unique<Timer>(clock, [this] { OnStepTimer(); });
    port.onTransmit = [this](uint8_t data, const FrameFormat& sentWith) { OnCharacter(data, sentWith); };
    port.onModemOutputs = [](const ModemOutputs&) {};
    port.SetModemInputs(ModemInputs{true, true, true, false});
    Listen();
}

std::vector<uint8_t> BlockPeer::ReceivedStream() const {
    std::vector<uint8_t> stream;
    for (const PeerBlock& block : blocks_) stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
    return stream;
}

// Reading frames ---------------------------------------------------------------

void BlockPeer::OnCharacter(uint8_t data, const FrameFormat& sentWith) {
    const SampledCharacter c = SampleCharacter(data, sentWith, format);
    wire_.push_back(c.data);
    Record(c.data);
    input_.push_back(c.data);
    TakeInput();
}

// What the PC sent, cut into frames as a listener on the line would, apart
// from what the peer makes of them.
void BlockPeer::Record(uint8_t byte) {
    if (!recording_) {
        if (byte == 0) {
            ++recordZeros_;
        } else if (byte == SYNC && recordZeros_ >= PREAMBLE_ZEROS) {
            recording_ = true;
            recordType_ = 0;
            recorded_.clear();
        }
        if (byte != 0) recordZeros_ = 0;
        return;
    }
    if (recordType_ == 0) {
        recordType_ = byte;
        recording_ = byte == TYPE_DATA || byte == TYPE_CONTROL;
        return;
    }
    recorded_.push_back(byte);
    if (recordType_ == TYPE_DATA && recorded_.size() < BODY_HEAD) return;
    const size_t length = recordType_ == TYPE_DATA ? Word(recorded_, BODY_LENGTH) : 0;
    if (recordType_ == TYPE_DATA && length <= MAX_DATA && recorded_.size() < BODY_HEAD + length + CHECKSUM_SIZE) return;
    recording_ = false;
    PeerFrame frame;
    frame.at = clock_->Now();
    frame.data = recordType_ == TYPE_DATA;
    if (!frame.data) {
        frame.code = recorded_[0];
    } else if (length <= MAX_DATA) {
        frame.number = Word(recorded_, BODY_NUMBER);
        frame.bytes.assign(recorded_.begin() + BODY_HEAD, recorded_.begin() + BODY_HEAD + length);
        frame.wellFormed = recorded_[0] == MARKER && Word(recorded_, BODY_HEAD + length) == Sum(frame.bytes);
    }
    frames_.push_back(frame);
}

// Reads what has come, unless it is writing; then waits for the next byte.
void BlockPeer::TakeInput() {
    if (taking_) return;
    taking_ = true;
    while (!Writing() && !input_.empty()) {
        const uint8_t byte = input_.front();
        input_.pop_front();
        Feed(byte);
    }
    taking_ = false;
    if (Writing() || read_ == Read::Hunt) {
        readTimer_->Disarm();
    } else if (!readTimer_->Armed()) {
        readTimer_->ArmIn(BYTE_WAIT);
    }
}

void BlockPeer::StartRead(bool hunt) {
    read_ = hunt ? Read::Hunt : Read::Preamble;
    reads_ = 0;
    zeros_ = 0;
    type_ = 0;
    body_.clear();
    readTimer_->Disarm();
}

void BlockPeer::Feed(uint8_t byte) {
    readTimer_->Disarm();
    switch (read_) {
        case Read::Hunt:
            // Waiting for a frame: what cannot start one is thrown away.
            if (byte != 0) return;
            read_ = Read::Preamble;
            [[fallthrough]];
        case Read::Preamble: return TakeHeadByte(byte == 0);
        case Read::Sync:
            if (byte == SYNC) {
                read_ = Read::Type;
            } else if (++reads_ == SYNC_READS) {
                ReadFailed();
            }
            return;
        case Read::Type:
            type_ = byte;
            if (byte != ExpectedType()) return ReadFailed();
            read_ = Read::Body;
            return;
        case Read::Body: return TakeBodyByte(byte);
    }
}

// One of the preamble's reads: a zero, or anything else (a time-out too).
void BlockPeer::TakeHeadByte(bool zero) {
    ++reads_;
    if (zero) ++zeros_;
    if (zeros_ == PREAMBLE_ZEROS) {
        read_ = Read::Sync;
        reads_ = 0;
    } else if (reads_ == PREAMBLE_READS) {
        ReadFailed();
    }
}

// A data frame fails as soon as its marker, its number or its length is
// wrong, before the rest of it has come.
void BlockPeer::TakeBodyByte(uint8_t byte) {
    body_.push_back(byte);
    if (type_ == TYPE_CONTROL) return FrameRead();
    if (body_.size() == 1 && byte != MARKER) return ReadFailed();
    if (body_.size() == BODY_NUMBER + 2) {
        const uint16_t number = Word(body_, BODY_NUMBER);
        if (number != expected_ && number != LAST) return ReadFailed();
    }
    if (body_.size() < BODY_HEAD) return;
    const uint16_t length = Word(body_, BODY_LENGTH);
    if (length > MAX_DATA) return ReadFailed();
    if (body_.size() == BODY_HEAD + length + CHECKSUM_SIZE) FrameRead();
}

// A read that waited out its time: the preamble and the sync count it as a
// byte that is not theirs; anywhere else the frame fails.
void BlockPeer::ReadTimedOut() {
    if (read_ == Read::Preamble) {
        TakeHeadByte(false);
    } else if (read_ != Read::Sync || ++reads_ == SYNC_READS) {
        ReadFailed();
    }
    TakeInput();
}

uint8_t BlockPeer::ExpectedType() const { return step_ == Step::ReadData ? TYPE_DATA : TYPE_CONTROL; }

void BlockPeer::FrameRead() {
    read_ = Read::Hunt;
    PeerFrame frame;
    frame.data = type_ == TYPE_DATA;
    if (frame.data) {
        frame.number = Word(body_, BODY_NUMBER);
        frame.bytes.assign(body_.begin() + BODY_HEAD, body_.end() - CHECKSUM_SIZE);
        frame.wellFormed = Word(body_, body_.size() - CHECKSUM_SIZE) == Sum(frame.bytes);
    } else {
        frame.code = body_[0];
    }
    OnFrame(frame);
}

void BlockPeer::ReadFailed() {
    read_ = Read::Hunt;
    readTimer_->Disarm();
    OnReadFailed();
}

// The steps --------------------------------------------------------------------

void BlockPeer::OnFrame(const PeerFrame& frame) {
    switch (step_) {
        case Step::AwaitEnq:
            if (frame.code != ENQ) return StartRead(true);
            SendControl(SYN);
            step_ = Step::ReadData;
            return StartRead(false);
        case Step::ReadData: return OnDataFrame(frame);
        case Step::AwaitSyn:
            if (frame.code != SYN) return StartRead(true);
            return SendDataFrame();
        case Step::ReadAnswer:
            if (frame.code != ACK || acksMissed_ < faults_.missedAcks) {
                if (frame.code == ACK) ++acksMissed_;
                return AttemptFailed();
            }
            return NextBlock();
    }
}

void BlockPeer::OnReadFailed() {
    switch (step_) {
        case Step::AwaitEnq:
        case Step::AwaitSyn: return StartRead(true);
        case Step::ReadData: SendControl(NAK); return Listen();
        case Step::ReadAnswer: return AttemptFailed();
    }
}

void BlockPeer::OnStepTimer() {
    if (step_ == Step::AwaitSyn) return Enquire();
    if (step_ != Step::AwaitEnq) return;
    SendControl(CAN);
    Listen();
}

// Receiving --------------------------------------------------------------------

// Waits for the next ENQ, for up to 360 s.
void BlockPeer::Listen() {
    step_ = Step::AwaitEnq;
    StartRead(true);
    stepTimer_->ArmIn(FIRST_HANDSHAKE);
}

void BlockPeer::OnDataFrame(const PeerFrame& frame) {
    if (faults_.cancel) {
        SendControl(CAN);
        return Listen();
    }
    const bool refused = faults_.nakAlways || naksGiven_ < faults_.nakFrames;
    if (!frame.wellFormed || refused) {
        if (frame.wellFormed) ++naksGiven_;
        SendControl(NAK);
        return Listen();
    }
    if (acksLost_ < faults_.lostAcks) {
        ++acksLost_;
    } else {
        SendControl(ACK);
    }
    if (expected_ == 1) transferFirst_ = blocks_.size();
    blocks_.push_back(PeerBlock{frame.number, frame.bytes});
    ended_ = frame.number == LAST;
    expected_ = ended_ ? 1 : static_cast<uint16_t>(frame.number + 1);
    Listen();
    if (ended_) EndTransfer();
}

void BlockPeer::EndTransfer() {
    std::vector<uint8_t> transfer;
    for (size_t i = transferFirst_; i < blocks_.size(); ++i) {
        transfer.insert(transfer.end(), blocks_[i].bytes.begin(), blocks_[i].bytes.end());
    }
    transferFirst_ = blocks_.size();
    if (onTransfer) onTransfer(transfer);
}

// Sending ----------------------------------------------------------------------

void BlockPeer::SendStream(const std::vector<uint8_t>& stream, Nanos delay, uint16_t blockSize) {
    outgoing_.clear();
    const size_t size = std::min<size_t>(blockSize, MAX_DATA);
    size_t at = 0;
    for (uint16_t number = 1; stream.size() - at > size; ++number, at += size) {
        outgoing_.push_back(PeerBlock{number, std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + size)});
    }
    outgoing_.push_back(PeerBlock{LAST, std::vector<uint8_t>(stream.begin() + at, stream.end())});
    outgoingNext_ = 0;
    StartBlock(FIRST_HANDSHAKE, delay);
}

// A block's handshake: ENQ now and again until SYN comes, for handshakeWait.
void BlockPeer::StartBlock(Nanos handshakeWait, Nanos delay) {
    step_ = Step::AwaitSyn;
    StartRead(true);
    handshakeEnd_ = clock_->Now() + delay + handshakeWait;
    stepTimer_->ArmIn(delay);
}

void BlockPeer::Enquire() {
    if (clock_->Now() > handshakeEnd_) {
        SendControl(CAN);
        return EndStream();
    }
    SendControl(ENQ);
    stepTimer_->ArmIn(enquiryInterval);
}

void BlockPeer::SendDataFrame() {
    const PeerBlock& block = outgoing_[outgoingNext_];
    std::vector<uint8_t> frame = Head(TYPE_DATA);
    frame.push_back(MARKER);
    PutWord(frame, block.number);
    frame.insert(frame.end(), std::begin(FILLER), std::end(FILLER));
    PutWord(frame, static_cast<uint16_t>(block.bytes.size()));
    frame.insert(frame.end(), block.bytes.begin(), block.bytes.end());
    uint16_t sum = Sum(block.bytes);
    if (framesCorrupted_ < faults_.corruptFrames) {
        ++framesCorrupted_;
        sum = static_cast<uint16_t>(sum ^ 0x5A5A);
    }
    PutWord(frame, sum);
    SendFrame(frame, faults_.frameGap != 0 ? FRAME_DATA_AT : 0);
    step_ = Step::ReadAnswer;
    stepTimer_->Disarm();
    StartRead(false);
}

void BlockPeer::NextBlock() {
    attempts_ = 0;
    if (++outgoingNext_ == outgoing_.size()) return EndStream();
    StartBlock(FIRST_HANDSHAKE);
}

// A NAK, another frame or nothing: the block again after a short
// handshake, three attempts in all.
void BlockPeer::AttemptFailed() {
    if (++attempts_ == BLOCK_ATTEMPTS) return EndStream();
    StartBlock(RETRY_HANDSHAKE);
}

void BlockPeer::EndStream() {
    attempts_ = 0;
    outgoing_.clear();
    outgoingNext_ = 0;
    Listen();
}

// The line ---------------------------------------------------------------------

void BlockPeer::SendControl(uint8_t code) {
    std::vector<uint8_t> frame = Head(TYPE_CONTROL);
    frame.push_back(code);
    SendFrame(frame);
}

// Queues a frame after its pause; with gapAfter, the byte there and those
// after it wait faults_.frameGap more.
void BlockPeer::SendFrame(const std::vector<uint8_t>& frame, size_t gapAfter) {
    if (faults_.silentAfter && framesSent_ >= *faults_.silentAfter) return;
    ++framesSent_;
    const bool idle = output_.empty();
    for (size_t i = 0; i < frame.size(); ++i) {
        const Nanos pause = i == 0 ? framePause : gapAfter != 0 && i == gapAfter ? faults_.frameGap : 0;
        output_.emplace_back(pause, frame[i]);
    }
    if (idle) ArmTransmit();
}

// The next byte ends a character time after its pause, counted from the
// end of the byte before (or from now, when the line was idle).
void BlockPeer::ArmTransmit() { transmitTimer_->ArmIn(output_.front().first + format.FrameTime()); }

// Once the last byte is out, it reads what came meanwhile.
void BlockPeer::TransmitNext() {
    port_->ReceiveCharacter(output_.front().second, format);
    output_.pop_front();
    if (!output_.empty()) return ArmTransmit();
    TakeInput();
}
