#include "organiser/block_peer.h"

#include <algorithm>

namespace {

constexpr uint8_t SYNC = 0x96;
constexpr uint8_t TYPE_DATA = 0x81;
constexpr uint8_t TYPE_CONTROL = 0x82;
constexpr uint8_t MARKER = 0x10;
constexpr uint8_t PREAMBLE[] = {0x00, 0x00, 0x00, 0x00, 0x00, SYNC};
constexpr uint8_t FILLER[] = {0x01, 0x40, 0xFE};
constexpr int ZEROS_BEFORE_SYNC = 2;
// Data frame body after the type: marker, number, filler, length, then the
// data and the checksum.
constexpr size_t BODY_HEAD = 8;
constexpr size_t BODY_NUMBER = 1;
constexpr size_t BODY_LENGTH = 6;
constexpr size_t CHECKSUM_SIZE = 2;
constexpr uint16_t MAX_DATA = 1024;
// A frame whose bytes stop coming for this long is given up.
constexpr Nanos FRAME_GAP = 500 * NANOS_PER_MILLI;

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
    protocolTimer_ = std::make_unique<Timer>(clock, [this] { OnProtocolTimer(); });
    port.onTransmit = [this](uint8_t data, const FrameFormat& sentWith) { OnCharacter(data, sentWith); };
    port.onModemOutputs = [](const ModemOutputs&) {};
    port.SetModemInputs(ModemInputs{true, true, true, false});
}

std::vector<uint8_t> BlockPeer::ReceivedStream() const {
    std::vector<uint8_t> stream;
    for (const PeerBlock& block : blocks_) stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
    return stream;
}

// Receiving ------------------------------------------------------------------

void BlockPeer::OnCharacter(uint8_t data, const FrameFormat& sentWith) {
    const SampledCharacter c = SampleCharacter(data, sentWith, format);
    wire_.push_back(c.data);
    if (parse_ == Parse::Body && clock_->Now() - lastByteAt_ > FRAME_GAP) parse_ = Parse::Hunt;
    lastByteAt_ = clock_->Now();
    Feed(c.data);
}

void BlockPeer::Feed(uint8_t byte) {
    if (parse_ == Parse::Hunt) {
        if (byte == 0) {
            ++zeros_;
        } else if (byte == SYNC && zeros_ >= ZEROS_BEFORE_SYNC) {
            parse_ = Parse::Body;
            type_ = 0;
            body_.clear();
            zeros_ = 0;
        } else {
            zeros_ = 0;
        }
        return;
    }
    if (type_ == 0) {
        type_ = byte;
        if (type_ != TYPE_DATA && type_ != TYPE_CONTROL) parse_ = Parse::Hunt;
        return;
    }
    body_.push_back(byte);
    if (type_ == TYPE_CONTROL) return FrameComplete();
    if (body_.size() < BODY_HEAD) return;
    const uint16_t length = Word(body_, BODY_LENGTH);
    if (length > MAX_DATA || body_.size() == BODY_HEAD + length + CHECKSUM_SIZE) FrameComplete();
}

void BlockPeer::FrameComplete() {
    parse_ = Parse::Hunt;
    PeerFrame frame;
    frame.at = clock_->Now();
    frame.data = type_ == TYPE_DATA;
    if (!frame.data) {
        frame.code = body_[0];
        frames_.push_back(frame);
        return OnControl(frame.code);
    }
    frame.number = Word(body_, BODY_NUMBER);
    const uint16_t length = Word(body_, BODY_LENGTH);
    if (length <= MAX_DATA) {
        frame.bytes.assign(body_.begin() + BODY_HEAD, body_.begin() + BODY_HEAD + length);
        frame.wellFormed = body_[0] == MARKER && Word(body_, BODY_HEAD + length) == Sum(frame.bytes);
    }
    frames_.push_back(frame);
    OnDataFrame(frame);
}

void BlockPeer::OnDataFrame(const PeerFrame& frame) {
    const bool duplicate = !blocks_.empty() && frame.number == blocks_.back().number && frame.number != LAST &&
                           frame.number + 1 == expected_;
    const bool wanted = frame.number == expected_ || frame.number == LAST;
    if (faults_.cancel) return SendControl(CAN);
    if (!frame.wellFormed || !(wanted || duplicate) || faults_.nakAlways) return SendControl(NAK);
    if (naksGiven_ < faults_.nakFrames) {
        ++naksGiven_;
        return SendControl(NAK);
    }
    SendControl(ACK);
    if (duplicate) return;
    if (expected_ == 1) transferFirst_ = blocks_.size();
    blocks_.push_back(PeerBlock{frame.number, frame.bytes});
    ended_ = frame.number == LAST;
    expected_ = ended_ ? 1 : static_cast<uint16_t>(frame.number + 1);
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

void BlockPeer::OnControl(uint8_t code) {
    if (code == ENQ) {
        return SendControl(SYN);
    }
    if (code == SYN && sending_ == Sending::Enquiring) return SendDataFrame();
    if (sending_ != Sending::AwaitingAnswer) return;
    if (code == ACK) return NextBlock();
    sending_ = Sending::Enquiring;
    protocolTimer_->ArmIn(answerDelay);
}

// Sending --------------------------------------------------------------------

void BlockPeer::SendStream(const std::vector<uint8_t>& stream, Nanos delay, uint16_t blockSize) {
    outgoing_.clear();
    const size_t size = std::min<size_t>(blockSize, MAX_DATA);
    size_t at = 0;
    for (uint16_t number = 1; stream.size() - at > size; ++number, at += size) {
        outgoing_.push_back(PeerBlock{number, std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + size)});
    }
    outgoing_.push_back(PeerBlock{LAST, std::vector<uint8_t>(stream.begin() + at, stream.end())});
    outgoingNext_ = 0;
    sending_ = Sending::Enquiring;
    blockStarted_ = clock_->Now() + delay;
    protocolTimer_->ArmIn(delay);
}

void BlockPeer::Enquire() {
    if (clock_->Now() - blockStarted_ > blockGiveUp) {
        sending_ = Sending::Idle;
        return;
    }
    SendControl(ENQ);
    protocolTimer_->ArmIn(enquiryInterval);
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
    SendFrame(frame);
    sending_ = Sending::AwaitingAnswer;
    protocolTimer_->ArmIn(answerWait);
}

void BlockPeer::NextBlock() {
    ++outgoingNext_;
    if (outgoingNext_ == outgoing_.size()) {
        sending_ = Sending::Idle;
        protocolTimer_->Disarm();
        return;
    }
    sending_ = Sending::Enquiring;
    blockStarted_ = clock_->Now();
    protocolTimer_->ArmIn(answerDelay);
}

void BlockPeer::OnProtocolTimer() {
    if (sending_ == Sending::AwaitingAnswer) sending_ = Sending::Enquiring;
    if (sending_ == Sending::Enquiring) Enquire();
}

// The line -------------------------------------------------------------------

void BlockPeer::SendControl(uint8_t code) {
    std::vector<uint8_t> frame = Head(TYPE_CONTROL);
    frame.push_back(code);
    SendFrame(frame);
}

void BlockPeer::SendFrame(std::vector<uint8_t> frame) {
    if (faults_.silentAfter && framesSent_ >= *faults_.silentAfter) return;
    ++framesSent_;
    const bool idle = outputNext_ == output_.size();
    output_.insert(output_.end(), frame.begin(), frame.end());
    if (idle) transmitTimer_->ArmIn(answerDelay + format.FrameTime());
}

void BlockPeer::TransmitNext() {
    port_->ReceiveCharacter(output_[outputNext_++], format);
    if (outputNext_ < output_.size()) {
        transmitTimer_->ArmIn(format.FrameTime());
    } else {
        output_.clear();
        outputNext_ = 0;
    }
}
