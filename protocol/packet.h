// The packet protocol's framing: SOH, block number, its complement, a 16-bit
// length, the data and a 16-bit sum of the data, both low byte first. A
// packet is sent until the organiser acknowledges it, three tries at most.
#pragma once

#include <cstdint>

constexpr uint16_t PACKET_BUFFER_SIZE = 512;
constexpr uint16_t PACKET_OVERHEAD = 7;  // header and checksum
constexpr uint16_t PACKET_DATA_MAX = PACKET_BUFFER_SIZE - PACKET_OVERHEAD;
constexpr int SEND_TRIES = 3;

// Offsets within a packet.
constexpr uint16_t PACKET_SOH = 0;
constexpr uint16_t PACKET_BLOCK = 1;
constexpr uint16_t PACKET_COMPLEMENT = 2;
constexpr uint16_t PACKET_LENGTH = 3;
constexpr uint16_t PACKET_DATA = 5;

// Results the protocol adds to the link's: the peer sent EOT or CAN where a
// packet was due.
constexpr int16_t RESULT_EOT = 4;
constexpr int16_t RESULT_CAN = 24;

extern uint8_t packetBlock;
extern uint8_t txPacket[PACKET_BUFFER_SIZE];

void BuildPacket(const uint8_t* data, uint16_t n);
int16_t SendPacket();
int16_t SendEndOfTransmission();
// Gives up an exchange: CAN twice; RESULT_ABORTED when ESC ended the second
// one's wait, otherwise -1.
int16_t SendCancel();

// 16-bit fields, low byte first.
inline uint16_t WordAt(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline uint16_t PacketLength(const uint8_t* packet) { return WordAt(&packet[PACKET_LENGTH]); }
