#include "protocol/packet_receive.h"

#include "blocklink/block_channel.h"
#include "link/control_bytes.h"
#include "link/link.h"
#include "serial/serial.h"

uint8_t rxPacket[PACKET_BUFFER_SIZE];
uint8_t receiveState;

namespace {

// ReceivePacket's own result while it has not finished.
constexpr int16_t RECEIVE_GOES_ON = 1;

uint16_t answersGiven;  // NAKs and repeat ACKs in this receive
uint16_t bytesSkipped;  // while resynchronising since the last answer
bool purgeTookSoh;      // the last purge stopped on an SOH
// Bytes read ahead while resynchronising, to be looked at again.
uint8_t heldBytes[2];
uint8_t heldCount;

bool Resynchronising() { return answersGiven > 0; }

int16_t ReadByte(uint8_t* out) {
    if (heldCount == 0) return LinkAutoReceiveByte(out);
    *out = heldBytes[0];
    heldBytes[0] = heldBytes[1];
    --heldCount;
    return 0;
}

bool ComplementMatches() { return (rxPacket[PACKET_COMPLEMENT] ^ 0xFF) == rxPacket[PACKET_BLOCK]; }

int16_t SkipByte() {
    if (++bytesSkipped > RESYNC_SKIP_MAX) return SendCancel();
    receiveState = RX_STATE_START;
    return RECEIVE_GOES_ON;
}

// Answers a damaged or repeated packet after a purge, then goes on with the
// peer's next packet.
int16_t AnswerAndResync(uint8_t answer) {
    if (answersGiven == RECEIVE_ANSWERS_MAX) return SendCancel();
    ++answersGiven;
    PurgeInput();
    const int16_t r = LinkAutoSendByte(answer);
    if (r != 0) return r;
    bytesSkipped = 0;
    rxPacket[PACKET_SOH] = SOH;
    receiveState = purgeTookSoh ? RX_STATE_BLOCK : RX_STATE_START;
    return RECEIVE_GOES_ON;
}

int16_t JudgeBlock(uint8_t next) {
    const uint8_t block = rxPacket[PACKET_BLOCK];
    if (block == packetBlock) {
        receiveState = next;
        return RECEIVE_GOES_ON;
    }
    if (block == static_cast<uint8_t>(packetBlock - 1)) return AnswerAndResync(ACK);
    return SendCancel();
}

int16_t ReceiveStart() {
    const int16_t r = ReadByte(&rxPacket[PACKET_SOH]);
    if (r != 0) return r;
    switch (rxPacket[PACKET_SOH]) {
        case SOH: receiveState = RX_STATE_BLOCK; return RECEIVE_GOES_ON;
        case EOT: return RESULT_EOT;
        case CAN: return RESULT_CAN;
        default: return Resynchronising() ? SkipByte() : -1;
    }
}

// While resynchronising an SOH counts only with a block number and its
// complement behind it; otherwise those two bytes are looked at again.
int16_t ReceiveResyncHeader() {
    int16_t r = ReadByte(&rxPacket[PACKET_BLOCK]);
    if (r == 0) r = ReadByte(&rxPacket[PACKET_COMPLEMENT]);
    if (r != 0) return r;
    if (ComplementMatches()) return JudgeBlock(RX_STATE_LENGTH);
    heldBytes[heldCount++] = rxPacket[PACKET_BLOCK];
    heldBytes[heldCount++] = rxPacket[PACKET_COMPLEMENT];
    return SkipByte();
}

int16_t ReceiveBlock() {
    if (Resynchronising()) return ReceiveResyncHeader();
    const int16_t r = ReadByte(&rxPacket[PACKET_BLOCK]);
    if (r != 0) return r;
    return JudgeBlock(RX_STATE_COMPLEMENT);
}

int16_t ReceiveComplement() {
    const int16_t r = ReadByte(&rxPacket[PACKET_COMPLEMENT]);
    if (r != 0) return r;
    if (!ComplementMatches()) return AnswerAndResync(NAK);
    receiveState = RX_STATE_LENGTH;
    return RECEIVE_GOES_ON;
}

int16_t ReceiveLength() {
    const int16_t r = LinkAutoReceiveBytes(&rxPacket[PACKET_LENGTH], 2);
    if (r != 0) return r;
    // A length that cannot fit is a damaged header: its data is never stored.
    if (PacketLength(rxPacket) > PACKET_DATA_MAX) return AnswerAndResync(NAK);
    receiveState = RX_STATE_DATA;
    return RECEIVE_GOES_ON;
}

int16_t ReceiveData() {
    const uint16_t n = PacketLength(rxPacket);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const int16_t r = LinkAutoReceiveByte(&rxPacket[PACKET_DATA + i]);
        if (r != 0) return r;
        sum = static_cast<uint16_t>(sum + rxPacket[PACKET_DATA + i]);
    }
    const int16_t r = LinkAutoReceiveBytes(&rxPacket[PACKET_DATA + n], 2);
    if (r != 0) return r;
    if (WordAt(&rxPacket[PACKET_DATA + n]) == sum) return 0;
    return AnswerAndResync(NAK);
}

int16_t ReceiveStep() {
    switch (receiveState) {
        case RX_STATE_START: return ReceiveStart();
        case RX_STATE_BLOCK: return ReceiveBlock();
        case RX_STATE_COMPLEMENT: return ReceiveComplement();
        case RX_STATE_LENGTH: return ReceiveLength();
        default: return ReceiveData();
    }
}

int PollInput() { return linkKind == LINK_DIRECT ? SerialPollByte(serialPort) : BlockChannelPoll(); }

}  // namespace

int16_t ReceivePacket() {
    receiveState = RX_STATE_START;
    answersGiven = 0;
    heldCount = 0;
    int16_t r = RECEIVE_GOES_ON;
    while (r == RECEIVE_GOES_ON) r = ReceiveStep();
    return r;
}

void PurgeInput() {
    purgeTookSoh = false;
    for (uint16_t polls = 0; polls < PURGE_POLLS; ++polls) {
        if (PollInput() == SOH) {
            purgeTookSoh = true;
            return;
        }
    }
}
