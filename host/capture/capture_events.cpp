#include "host/capture/capture_events.h"

#include <algorithm>
#include <cstdio>

#include "host/shown_text.h"
#include "link/control_bytes.h"

namespace {

constexpr size_t HEADER_BYTES = 5;  // SOH, block, complement, length
constexpr size_t CHECKSUM_BYTES = 2;
constexpr int PC_TRIES = 3;          // the PC gives a packet up after three refusals
constexpr size_t COMMAND_BYTES = 3;  // "C" and the two-letter word
constexpr size_t STATUS_AT = 1;      // a reply's status word: data bytes 1 and 2
const std::string UPLOAD_PREFIX = "RFD";

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

std::string ByteName(uint8_t byte) {
    switch (byte) {
        case SOH: return "SOH";
        case EOT: return "EOT";
        case ENQ: return "ENQ";
        case ACK: return "ACK";
        case NAK: return "NAK";
        case CAN: return "CAN";
        default: return "byte " + Hex(byte);
    }
}

std::string Seconds(int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(micros) / 1e6);
    return text;
}

// Names and words as the organiser's log shows them: Shift-JIS as text,
// every control byte as \xNN, never raw.
std::string Shown(const Bytes& data, size_t from, size_t to) {
    const size_t end = std::min(to, data.size());
    return from < end ? ShownSjis(std::string(data.begin() + static_cast<std::ptrdiff_t>(from),
                                              data.begin() + static_cast<std::ptrdiff_t>(end)))
                      : std::string();
}

bool StartsWith(const Bytes& data, const std::string& prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::string PacketHeader(const PcLinkPacketReader& packet) {
    std::string text = "block " + std::to_string(packet.Block()) + ", " + std::to_string(packet.Data().size()) +
                       " bytes, checksum " + (packet.ChecksumRight() ? "right" : "wrong");
    if (!packet.ComplementRight()) text += ", block complement wrong";
    return text;
}

std::string CommandMeaning(const std::string& word) {
    if (word == "FD") return " (a file follows)";
    if (word == "LE") return " (link end)";
    return "";
}

}  // namespace

void SessionReading::Start(int64_t at) {
    started_ = true;
    startAt_ = at;
}

bool SessionReading::Complete() const {
    if (kind_ == Kind::Stream) return streamBytes_ > 0 && lastStreamByte_ == END_OF_FILE_BYTE;
    return kind_ == Kind::Packets && linkEndDone_;
}

bool SessionReading::IsStreamByte(bool fromPc, uint8_t byte) {
    if (kind_ == Kind::Unknown && fromPc) kind_ = byte == SOH ? Kind::Packets : Kind::Stream;
    return fromPc && kind_ == Kind::Stream;
}

void SessionReading::TakeStreamByte(uint8_t byte, int64_t at) {
    if (byte == END_OF_FILE_BYTE && !firstEndOfFile_) firstEndOfFile_ = streamBytes_;
    ++streamBytes_;
    lastStreamByte_ = byte;
    lastStreamAt_ = at;
}

std::optional<ProtocolEvent> SessionReading::TakeByte(bool fromPc, uint8_t byte, int64_t at) {
    Side& side = fromPc ? pc_ : far_;
    side.lastAt = at;
    if (!fromPc) farSpoke_ = true;
    if (!side.inPacket) {
        if (byte != SOH) return Noted(fromPc ? PcHandshake(byte, at) : FarHandshake(byte, at));
        side.reader.Start();
        side.inPacket = true;
        side.packetStart = at;
        side.taken = 1;
        return std::nullopt;
    }
    ++side.taken;
    if (!side.reader.Take(byte)) return std::nullopt;
    side.inPacket = false;
    return Noted(fromPc ? PcPacket(side.reader, side.packetStart) : FarPacket(side.reader, side.packetStart));
}

ProtocolEvent SessionReading::Noted(ProtocolEvent event) {
    if (failure_.empty()) failure_ = event.failure;
    return event;
}

ProtocolEvent SessionReading::PcPacket(const PcLinkPacketReader& packet, int64_t start) {
    const Bytes& data = packet.Data();
    const bool again = lastPcWasPacket_ && lastPacketRefused_ && packet.Block() == lastPcBlock_;
    if (!again) naksForBlock_ = 0;
    ++pcPackets_;
    lastPcBlock_ = packet.Block();
    lastPcThing_ = "packet " + std::to_string(pcPackets_) + " (block " + std::to_string(packet.Block()) + ")";
    lastPcWasPacket_ = true;
    lastPcWasCan_ = false;
    lastPacketRefused_ = false;
    lastPcAt_ = start;
    awaitingFar_ = true;
    std::string meaning;
    if (data.size() == COMMAND_BYTES && data[0] == 'C') {
        const std::string word = Shown(data, 1, COMMAND_BYTES);
        // A command where the upload's data or end was due: the PC gave
        // that upload up and began again.
        if (uploadUnanswered_) meaning = "(" + request_ + " never ended: the upload restarts) ";
        uploadUnanswered_ = false;
        request_ = "command " + word;
        requestIsUpload_ = false;
        meaning += request_ + CommandMeaning(word);
    } else if (StartsWith(data, UPLOAD_PREFIX) && packet.Block() == 1) {
        size_t end = UPLOAD_PREFIX.size();
        while (end < data.size() && data[end] != 0) ++end;
        request_ = "the upload of " + Shown(data, UPLOAD_PREFIX.size(), end);
        requestIsUpload_ = true;
        uploadUnanswered_ = true;
        meaning = "upload request for " + Shown(data, UPLOAD_PREFIX.size(), end);
    } else if (StartsWith(data, UPLOAD_PREFIX)) {
        meaning = "file data, " + std::to_string(data.size() - UPLOAD_PREFIX.size()) + " bytes";
    } else {
        meaning = "data \"" + Shown(data, 0, 16) + (data.size() > 16 ? "...\"" : "\"");
    }
    return {start,
            "packet " + std::to_string(pcPackets_) + ": " + PacketHeader(packet) + ": " + meaning +
                (again ? " (sent again)" : ""),
            ""};
}

ProtocolEvent SessionReading::FarPacket(const PcLinkPacketReader& packet, int64_t start) {
    awaitingFar_ = false;
    uploadUnanswered_ = false;
    const Bytes& data = packet.Data();
    std::string text = "reply packet: " + PacketHeader(packet);
    if (data.size() < STATUS_AT + 2) return {start, text, ""};
    const std::string status = Shown(data, STATUS_AT, STATUS_AT + 2);
    // The PC refuses on "NG", and on "ER" only for a command.
    const bool refused = status == "NG" || (status == "ER" && !requestIsUpload_);
    text += ": " + status + " to " + (request_.empty() ? "no request" : request_);
    if (refused) text += " (refused)";
    if (status == "ER" && requestIsUpload_) text += " (an upload's ER counts as accepted)";
    if (!packet.Intact() || packet.Block() != 1) return {start, text, ""};
    std::string failure;
    if (refused) failure = "the organiser refused " + request_ + " (" + status + ") at " + Seconds(start);
    else if (request_ == "command LE") linkEndAccepted_ = true;
    else if (requestIsUpload_) ++filesAccepted_;
    return {start, text, failure};
}

ProtocolEvent SessionReading::PcHandshake(uint8_t byte, int64_t at) {
    ProtocolEvent event{at, ByteName(byte), ""};
    if (byte == NAK) ++naks_;
    if (byte == CAN && lastPcWasCan_) {
        event.failure = naksForBlock_ >= PC_TRIES ? "NAK three times for block " + std::to_string(lastPcBlock_) +
                                                        "; the PC gave up at " + Seconds(at)
                                                  : "the PC cancelled (CAN CAN) at " + Seconds(at);
    }
    lastPcWasCan_ = byte == CAN;
    lastPcWasPacket_ = false;
    lastPcThing_ = "the PC's " + ByteName(byte) + " after packet " + std::to_string(pcPackets_);
    lastPcAt_ = at;
    awaitingFar_ = byte != CAN;
    return event;
}

ProtocolEvent SessionReading::FarHandshake(uint8_t byte, int64_t at) {
    ProtocolEvent event{at, ByteName(byte), ""};
    if (byte == NAK && lastPcWasPacket_) {
        ++naks_;
        ++naksForBlock_;
        lastPacketRefused_ = true;
        event.text += " (" + std::to_string(naksForBlock_) + " for block " + std::to_string(lastPcBlock_) + ")";
    } else if (byte == CAN) {
        event.failure = "the organiser cancelled (CAN) " + (request_.empty() ? std::string("the exchange") : request_) +
                        " at " + Seconds(at);
    } else if (byte == ENQ && linkEndAccepted_) {
        linkEndDone_ = true;
    } else if (byte != ACK && byte != EOT && byte != ENQ) {
        lastPacketRefused_ = lastPcWasPacket_;
    }
    awaitingFar_ = false;
    return event;
}

SessionEnd SessionReading::End(int64_t at) {
    if (kind_ == Kind::Stream) return EndStream(at);
    if (kind_ == Kind::Packets) return EndPackets(at);
    SessionEnd end;
    end.failure = "nothing was sent (the link was open from " + Seconds(startAt_) + " to " + Seconds(at) + ")";
    return end;
}

SessionEnd SessionReading::EndStream(int64_t) const {
    SessionEnd end;
    if (streamBytes_ == 0 || lastStreamByte_ != END_OF_FILE_BYTE) {
        end.failure = "the PC stopped the stream after " + std::to_string(streamBytes_) + " bytes at " +
                      Seconds(lastStreamAt_) + " without its closing 1Ah";
        return end;
    }
    const uint64_t data = streamBytes_ - 1;
    end.clean = "a data stream of " + std::to_string(data) + " bytes closed by 1Ah";
    if (*firstEndOfFile_ < data)
        end.clean +=
            " (but the 1Ah at data byte " + std::to_string(*firstEndOfFile_) + " ends it early on the organiser)";
    return end;
}

// "16 of its 263 bytes": how much of a packet cut off came.
std::string SessionReading::PacketPart(const Side& side) {
    std::string size = "header";
    if (side.taken >= HEADER_BYTES) size = std::to_string(side.reader.Length() + HEADER_BYTES + CHECKSUM_BYTES);
    return std::to_string(side.taken) + " of its " + size + " bytes";
}

SessionEnd SessionReading::EndPackets(int64_t at) {
    SessionEnd end;
    for (const Side* side : {&pc_, &far_}) {
        if (!side->inPacket) continue;
        end.notes.push_back(std::string(side == &pc_ ? "the PC's" : "the organiser's") + " packet from " +
                            Seconds(side->packetStart) + " was cut off after " + PacketPart(*side));
    }
    if (!failure_.empty()) {
        end.failure = failure_;
    } else if (pc_.inPacket) {
        end.failure = "the PC stopped sending packet " + std::to_string(pcPackets_ + 1) + " at " + Seconds(pc_.lastAt) +
                      ", after " + PacketPart(pc_);
    } else if (awaitingFar_) {
        end.failure = "the organiser stopped answering after " + lastPcThing_ + " at " + Seconds(lastPcAt_) +
                      " (the link stayed open " + Seconds(at - lastPcAt_) + " more)";
    } else if (linkEndAccepted_) {
        end.clean = std::to_string(filesAccepted_) + " file(s) uploaded and the link end accepted";
        end.retries = naks_;
    } else {
        end.failure = "the upload stopped at " + Seconds(lastPcAt_) + " before its link end (LE) was accepted";
    }
    return end;
}
