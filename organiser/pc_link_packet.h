// The packet format as the organiser's PC-link state reads and writes it:
// SOH, block number, its complement, a 16-bit length, the data and a 16-bit
// sum of the data, both low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/virtual_clock.h"
#include "organiser/organiser_store.h"

// How long the organiser takes before it answers a byte or a packet, and
// before it sends a reply packet (it has just stored a file or run a command).
constexpr Nanos PC_LINK_ANSWER_DELAY = 3 * NANOS_PER_MILLI;
constexpr Nanos PC_LINK_REPLY_DELAY = 10 * NANOS_PER_MILLI;

Bytes MakePcLinkPacket(uint8_t block, const Bytes& data);

// A packet's head: SOH, block number, complement and length.
constexpr size_t PC_LINK_HEAD_LENGTH = 5;
// The most data a PC's packet carries (its buffer holds 512 bytes).
constexpr uint16_t PC_LINK_DATA_MAX = 505;
// Whether the first bytes of a transfer (PC_LINK_HEAD_LENGTH of them) are
// the head of the packet that opens a PC-link run: block 1, its complement
// and a length the PC's packets can have.
bool OpensPcLinkRun(const Bytes& head);

// Collects the bytes of one packet after its SOH.
class PcLinkPacketReader {
public:
    void Start();
    // Takes the next byte; true once the packet is complete.
    bool Take(uint8_t byte);

    uint8_t Block() const { return header_[0]; }
    // The length field, once the header is in.
    size_t Length() const { return header_[2] | (header_[3] << 8); }
    const Bytes& Data() const { return data_; }
    bool ComplementRight() const { return (header_[1] ^ 0xFF) == header_[0]; }
    bool ChecksumRight() const;
    // The complement and the checksum agree with the rest.
    bool Intact() const { return ComplementRight() && ChecksumRight(); }

private:
    uint8_t header_[4] = {};  // block, complement, length low and high
    size_t headerCount_ = 0;
    Bytes data_;
    uint8_t checksum_[2] = {};
    size_t checksumCount_ = 0;
};
