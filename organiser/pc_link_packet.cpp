#include "organiser/pc_link_packet.h"

#include "link/control_bytes.h"

namespace {

uint16_t Sum(const Bytes& data) {
    uint16_t sum = 0;
    for (uint8_t byte : data) sum = static_cast<uint16_t>(sum + byte);
    return sum;
}

uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

}  // namespace

Bytes MakePcLinkPacket(uint8_t block, const Bytes& data) {
    const uint16_t length = static_cast<uint16_t>(data.size());
    const uint16_t sum = Sum(data);
    Bytes packet;
    packet.reserve(data.size() + 7);
    for (uint8_t byte : {SOH, block, static_cast<uint8_t>(block ^ 0xFF), Low(length), High(length)})
        packet.push_back(byte);
    for (uint8_t byte : data) packet.push_back(byte);
    packet.push_back(Low(sum));
    packet.push_back(High(sum));
    return packet;
}

bool OpensPcLinkRun(const Bytes& head) {
    if (head.size() < PC_LINK_HEAD_LENGTH || head[0] != SOH || head[1] != 1 || head[2] != 0xFE) return false;
    return (head[3] | head[4] << 8) <= PC_LINK_DATA_MAX;
}

void PcLinkPacketReader::Start() {
    headerCount_ = 0;
    data_.clear();
    checksumCount_ = 0;
}

bool PcLinkPacketReader::Take(uint8_t byte) {
    if (headerCount_ < sizeof header_) {
        header_[headerCount_++] = byte;
        return false;
    }
    if (data_.size() < Length()) {
        data_.push_back(byte);
        return false;
    }
    checksum_[checksumCount_++] = byte;
    return checksumCount_ == sizeof checksum_;
}

bool PcLinkPacketReader::ChecksumRight() const {
    const uint16_t checksum = static_cast<uint16_t>(checksum_[0] | (checksum_[1] << 8));
    return checksum == Sum(data_);
}
