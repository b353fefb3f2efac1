// Receiving the organiser's packets.
//
// A damaged packet (wrong complement or checksum, or a length that cannot
// fit rxPacket) is answered with NAK and a repeat of the previous block with
// ACK, each after a purge. Receiving then resynchronises: bytes are skipped
// up to an SOH followed by a block number and its complement (or an EOT or
// CAN, which end the receive as at a packet's start). A peer that keeps
// sending damaged packets, or bytes that never start one, is given up with
// CAN CAN and -1 after RECEIVE_ANSWERS_MAX answers or RESYNC_SKIP_MAX bytes.
#pragma once

#include <cstdint>

#include "protocol/packet.h"

constexpr uint8_t RX_STATE_START = 1;
constexpr uint8_t RX_STATE_BLOCK = 2;
constexpr uint8_t RX_STATE_COMPLEMENT = 3;
constexpr uint8_t RX_STATE_LENGTH = 4;
constexpr uint8_t RX_STATE_DATA = 5;

constexpr uint16_t PURGE_POLLS = 5000;
// More than the three tries a sender makes, so a peer that gives up is heard
// giving up (its CAN) before this side does.
constexpr uint16_t RECEIVE_ANSWERS_MAX = 8;
// Well over the rest of any packet that fits rxPacket.
constexpr uint16_t RESYNC_SKIP_MAX = 2 * PACKET_BUFFER_SIZE;

extern uint8_t rxPacket[PACKET_BUFFER_SIZE];
extern uint8_t receiveState;

int16_t ReceivePacket();
void PurgeInput();
