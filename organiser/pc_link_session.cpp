// The organiser's PC-link state. One session is one run of exchanges: each
// begins with packets from the PC (a command "C" + word, or the upload
// request "RFD" + name + NUL as block 1 and the file as "RFD" + data from
// block 2 on), each answered ACK or NAK; the PC's EOT is answered ACK, and
// its ENQ opens the reply phase: a reply packet (block 1), EOT after the
// PC's ACK, ENQ after its next. The session ends after the reply phase of
// "CLE", after a cancel from either side (the PC's is CAN CAN), or when a
// reply is given up.
//
// Faults: packets are counted from 1 (a packet sent again after a NAK keeps
// its number), replies likewise; a repeated reply is sent first as block 0
// (the block before the one due), then, after the PC's answer, as block 1.
#include "organiser/pc_link_session.h"

#include <algorithm>
#include <string>

#include "link/control_bytes.h"
#include "organiser/pc_link_packet.h"

namespace {

constexpr uint8_t FIRST_DATA_BLOCK = 2;
constexpr int REPLY_TRIES = 3;
const std::string STATUS_OK = "OK";
const std::string STATUS_ERROR = "ER";
const std::string STATUS_REFUSED = "NG";
const std::string UPLOAD_PREFIX = "RFD";

enum class Phase : uint8_t {
    Packets,
    InPacket,
    AwaitEnq,
    AwaitReplyAnswer,
    AwaitEotAnswer,
    AwaitCancelEnq,
    AwaitSecondCan,
};

bool StartsWith(const Bytes& data, const std::string& prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

class PcLinkSession : public OrganiserSession {
public:
    PcLinkSession(OrganiserPort& port, OrganiserStore& store, const OrganiserFaults& faults)
        : port_(port), store_(store), faults_(faults) {}

    void OnByte(uint8_t byte) override;
    bool Ended() const override { return ended_; }

private:
    void BetweenPackets(uint8_t byte);
    void PacketDone();
    bool Refuses();
    void TakePacket();
    void TakeCommand(const Bytes& data);
    void TakeUploadRequest(const Bytes& data);
    void TakeUploadData(const Bytes& data);
    void StartReply();
    void SendReply(uint8_t block);
    void OnReplyAnswer(uint8_t byte);
    void FinishReplyPhase();
    void SendByte(uint8_t byte) { port_.Send(&byte, 1, PC_LINK_ANSWER_DELAY); }
    void Acknowledge();
    void Refuse();
    void Cancel();

    OrganiserPort& port_;
    OrganiserStore& store_;
    const OrganiserFaults faults_;
    Phase phase_ = Phase::Packets;
    bool ended_ = false;
    bool silent_ = false;
    PcLinkPacketReader reader_;

    uint32_t packetNumber_ = 0;
    bool lastAcknowledged_ = true;
    bool nakOnceDone_ = false;

    // What the reply phase will answer.
    uint8_t replyLetter_ = 'C';
    std::string replyStatus_ = STATUS_ERROR;
    bool replyIsUpload_ = false;
    bool endAfterReply_ = false;
    uint32_t replyNumber_ = 0;
    int replyTries_ = 0;
    bool repeatSent_ = false;

    std::string remoteName_;
    uint8_t expectedBlock_ = FIRST_DATA_BLOCK;
};

void PcLinkSession::OnByte(uint8_t byte) {
    if (ended_ || silent_) return;
    switch (phase_) {
        case Phase::Packets: BetweenPackets(byte); break;
        case Phase::InPacket:
            if (reader_.Take(byte)) {
                phase_ = Phase::Packets;
                PacketDone();
            }
            break;
        case Phase::AwaitEnq:
            if (byte == ENQ) StartReply();
            break;
        case Phase::AwaitReplyAnswer: OnReplyAnswer(byte); break;
        case Phase::AwaitEotAnswer:
            SendByte(ENQ);
            FinishReplyPhase();
            break;
        case Phase::AwaitCancelEnq:
            if (byte != ENQ) break;
            replyStatus_ = STATUS_REFUSED;
            SendReply(1);
            break;
        case Phase::AwaitSecondCan: ended_ = true; break;
    }
}

void PcLinkSession::BetweenPackets(uint8_t byte) {
    if (byte == SOH) {
        reader_.Start();
        phase_ = Phase::InPacket;
    } else if (byte == EOT) {
        SendByte(ACK);
        phase_ = Phase::AwaitEnq;
    } else if (byte == CAN) {
        phase_ = Phase::AwaitSecondCan;
    }
}

void PcLinkSession::PacketDone() {
    if (lastAcknowledged_) ++packetNumber_;
    if (faults_.silentAfter && packetNumber_ > *faults_.silentAfter) {
        silent_ = true;
        return;
    }
    if (!reader_.Intact() || Refuses()) {
        Refuse();
        return;
    }
    TakePacket();
}

bool PcLinkSession::Refuses() {
    if (faults_.nakAlways == packetNumber_) return true;
    if (faults_.nakOnce != packetNumber_ || nakOnceDone_) return false;
    nakOnceDone_ = true;
    return true;
}

void PcLinkSession::TakePacket() {
    const Bytes& data = reader_.Data();
    // Once the request is in, every "RFD" packet is data, block 1 included
    // (the numbers wrap from 255 to 0).
    if (StartsWith(data, UPLOAD_PREFIX)) {
        if (replyIsUpload_) TakeUploadData(data);
        else TakeUploadRequest(data);
        return;
    }
    // A command where an upload's data or end was due: the PC gave that
    // upload up (its user pressed ESC) and a new run begins.
    if (replyIsUpload_) {
        store_.AbortRun("the PC began again");
        store_.BeginRun();
    }
    TakeCommand(data);
}

void PcLinkSession::TakeCommand(const Bytes& data) {
    const std::string command(data.begin(), data.end());
    store_.NoteCommand(command);
    replyLetter_ = data.empty() ? 'C' : data[0];
    replyStatus_ = command == "CFD" || command == "CLE" ? STATUS_OK : STATUS_ERROR;
    replyIsUpload_ = false;
    endAfterReply_ = command == "CLE";
    Acknowledge();
}

void PcLinkSession::TakeUploadRequest(const Bytes& data) {
    const auto nul = std::find(data.begin() + UPLOAD_PREFIX.size(), data.end(), 0);
    remoteName_.assign(data.begin() + UPLOAD_PREFIX.size(), nul);
    store_.BeginFile(remoteName_);
    expectedBlock_ = FIRST_DATA_BLOCK;
    replyLetter_ = data[0];
    replyStatus_ = nul == data.end() || remoteName_.empty() ? STATUS_ERROR : STATUS_OK;
    replyIsUpload_ = true;
    endAfterReply_ = false;
    Acknowledge();
}

// Data blocks follow one another, wrapping from 255 to 0; the block before
// the one due is a repeat (the PC missed the ACK) and is acknowledged again.
void PcLinkSession::TakeUploadData(const Bytes& data) {
    const uint8_t block = reader_.Block();
    if (block == static_cast<uint8_t>(expectedBlock_ - 1)) {
        Acknowledge();
        return;
    }
    if (block != expectedBlock_) {
        Cancel();
        return;
    }
    store_.AddToFile(data.data() + UPLOAD_PREFIX.size(), data.size() - UPLOAD_PREFIX.size());
    ++expectedBlock_;
    Acknowledge();
}

void PcLinkSession::StartReply() {
    ++replyNumber_;
    if (!faults_.replyStatus.empty()) replyStatus_ = faults_.replyStatus;
    if (replyIsUpload_ && faults_.cancelUpload) {
        store_.RefuseFile("cancelled");
        SendByte(CAN);
        endAfterReply_ = true;
        phase_ = Phase::AwaitCancelEnq;
        return;
    }
    // A file that cannot be stored is refused as the organiser refuses any.
    if (replyIsUpload_ && replyStatus_ == STATUS_OK && !store_.KeepFile()) replyStatus_ = STATUS_REFUSED;
    else if (replyIsUpload_ && replyStatus_ != STATUS_OK) store_.RefuseFile("refused (" + replyStatus_ + ")");
    replyTries_ = 0;
    repeatSent_ = !faults_.repeatReply;
    SendReply(faults_.repeatReply ? 0 : 1);
}

void PcLinkSession::SendReply(uint8_t block) {
    const Bytes data{replyLetter_, static_cast<uint8_t>(replyStatus_[0]), static_cast<uint8_t>(replyStatus_[1])};
    Bytes packet = MakePcLinkPacket(block, data);
    if (block == 1 && replyTries_ == 0 && faults_.corruptReply == replyNumber_) packet[5] ^= 0xFF;
    if (block == 1) ++replyTries_;
    port_.Send(packet.data(), packet.size(), PC_LINK_REPLY_DELAY);
    phase_ = Phase::AwaitReplyAnswer;
}

void PcLinkSession::OnReplyAnswer(uint8_t byte) {
    if (byte == CAN) {
        phase_ = Phase::AwaitSecondCan;
    } else if (!repeatSent_) {
        repeatSent_ = true;
        SendReply(1);
    } else if (byte == ACK) {
        SendByte(EOT);
        phase_ = Phase::AwaitEotAnswer;
    } else if (replyTries_ < REPLY_TRIES) {
        SendReply(1);
    } else {
        Cancel();
    }
}

void PcLinkSession::FinishReplyPhase() {
    phase_ = Phase::Packets;
    replyStatus_ = STATUS_ERROR;
    replyIsUpload_ = false;
    if (endAfterReply_) ended_ = true;
}

void PcLinkSession::Acknowledge() {
    lastAcknowledged_ = true;
    SendByte(ACK);
}

void PcLinkSession::Refuse() {
    lastAcknowledged_ = false;
    SendByte(NAK);
}

void PcLinkSession::Cancel() {
    const uint8_t cancel[] = {CAN, CAN};
    port_.Send(cancel, sizeof cancel, PC_LINK_ANSWER_DELAY);
    ended_ = true;
}

}  // namespace

std::unique_ptr<OrganiserSession> MakePcLinkSession(OrganiserPort& port, OrganiserStore& store,
                                                    const OrganiserFaults& faults) {
    return std::make_unique<PcLinkSession>(port, store, faults);
}
