#include "protocol/packet.h"

#include "link/control_bytes.h"
#include "link/link.h"

uint8_t packetBlock;
uint8_t txPacket[PACKET_BUFFER_SIZE];

void BuildPacket(const uint8_t* data, uint16_t n) {
    // Callers stay within a packet; a longer run is cut rather than written past txPacket.
    if (n > PACKET_DATA_MAX) n = PACKET_DATA_MAX;
    txPacket[PACKET_SOH] = SOH;
    txPacket[PACKET_BLOCK] = packetBlock;
    txPacket[PACKET_COMPLEMENT] = static_cast<uint8_t>(packetBlock ^ 0xFF);
    PutWord(&txPacket[PACKET_LENGTH], n);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) {
        txPacket[PACKET_DATA + i] = data[i];
        sum = static_cast<uint16_t>(sum + data[i]);
    }
    PutWord(&txPacket[PACKET_DATA + n], sum);
}

int16_t SendCancel() {
    LinkAutoSendByte(CAN);
    return LinkAutoSendByte(CAN) == RESULT_ABORTED ? RESULT_ABORTED : -1;
}

int16_t SendPacket() {
    const uint16_t size = static_cast<uint16_t>(PacketLength(txPacket) + PACKET_OVERHEAD);
    for (int tries = SEND_TRIES; tries > 0; --tries) {
        int16_t r = LinkAutoSendBytes(txPacket, size);
        if (r != 0) return r;
        uint8_t answer = 0;
        r = LinkAutoReceiveByte(&answer);
        if (r != 0) return r;
        if (answer == ACK) return 0;
    }
    return SendCancel();
}

int16_t SendEndOfTransmission() {
    int16_t r = LinkAutoSendByte(EOT);
    if (r != 0) return r;
    uint8_t answer = 0;
    r = LinkAutoReceiveByte(&answer);
    if (r != 0) return r;
    // Any answer but ACK ends the handshake without ENQ, unreported.
    return answer == ACK ? LinkAutoSendByte(ENQ) : 0;
}
