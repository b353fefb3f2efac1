// One link session of a capture (the PC's DTR on to off) read as the
// protocol: either a raw data stream (the PC's first byte is not SOH) or
// packets and handshakes in both directions, named, with what went wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "organiser/pc_link_packet.h"

struct ProtocolEvent {
    int64_t start = 0;    // when its first byte ended on the line
    std::string text;     // "packet 2: block 1, 3 bytes, checksum right: command FD"
    std::string failure;  // what ended the transfer here, if it did
};

struct SessionEnd {
    std::vector<std::string> notes;  // packets cut off by the end
    std::string failure;             // why the session did not end cleanly
    std::string clean;               // what a clean session did
    uint32_t retries = 0;            // packets refused with NAK and sent again
};

class SessionReading {
public:
    void Start(int64_t at);
    bool Started() const { return started_; }
    // Nothing crossed the line in either direction yet.
    bool Empty() const { return kind_ == Kind::Unknown && !far_.inPacket && !farSpoke_; }
    // Decides the session's kind on the PC's first byte: true when this
    // byte belongs to a data stream (TakeStreamByte), false for the
    // packet protocol (TakeByte).
    bool IsStreamByte(bool fromPc, uint8_t byte);
    bool IsStream() const { return kind_ == Kind::Stream; }
    void TakeStreamByte(uint8_t byte, int64_t at);
    // A byte of the packet protocol; an event once a packet or a
    // handshake byte is complete.
    std::optional<ProtocolEvent> TakeByte(bool fromPc, uint8_t byte, int64_t at);
    // The transfer is over: its stream's 1Ah (when quiet follows), or the
    // link end's reply phase has been sent; a new one may follow.
    bool Complete() const;
    bool InPacket(bool fromPc) const { return (fromPc ? pc_ : far_).inPacket; }
    SessionEnd End(int64_t at);

private:
    enum class Kind : uint8_t { Unknown, Stream, Packets };
    struct Side {
        PcLinkPacketReader reader;
        bool inPacket = false;
        int64_t packetStart = 0;
        size_t taken = 0;
        int64_t lastAt = 0;
    };

    // Keeps the session's first failure.
    ProtocolEvent Noted(ProtocolEvent event);
    ProtocolEvent PcPacket(const PcLinkPacketReader& packet, int64_t start);
    ProtocolEvent FarPacket(const PcLinkPacketReader& packet, int64_t start);
    ProtocolEvent PcHandshake(uint8_t byte, int64_t at);
    ProtocolEvent FarHandshake(uint8_t byte, int64_t at);
    SessionEnd EndStream(int64_t at) const;
    SessionEnd EndPackets(int64_t at);
    static std::string PacketPart(const Side& side);

    bool started_ = false;
    int64_t startAt_ = 0;
    Kind kind_ = Kind::Unknown;

    uint64_t streamBytes_ = 0;
    uint8_t lastStreamByte_ = 0;
    std::optional<uint64_t> firstEndOfFile_;
    int64_t lastStreamAt_ = 0;

    Side pc_;
    Side far_;
    uint32_t pcPackets_ = 0;
    uint8_t lastPcBlock_ = 0;
    std::string lastPcThing_;  // "packet 3 (block 2)" or "EOT"
    int64_t lastPcAt_ = 0;
    bool lastPcWasPacket_ = false;
    bool lastPcWasCan_ = false;
    bool awaitingFar_ = false;
    bool farSpoke_ = false;
    int naksForBlock_ = 0;
    uint32_t naks_ = 0;  // in either direction: each asks for a packet again
    bool lastPacketRefused_ = false;
    std::string request_;  // what the PC last asked for: "command FD", "the upload of S1:X"
    bool requestIsUpload_ = false;
    bool uploadUnanswered_ = false;  // an upload request with no reply yet
    bool linkEndAccepted_ = false;
    bool linkEndDone_ = false;
    uint32_t filesAccepted_ = 0;
    std::string failure_;
};
