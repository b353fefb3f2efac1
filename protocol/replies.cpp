#include "protocol/replies.h"

#include <cstring>

#include "link/control_bytes.h"
#include "link/link.h"
#include "protocol/packet_receive.h"

namespace {

bool StatusIs(const char* word) { return std::memcmp(&rxPacket[REPLY_STATUS], word, 2) == 0; }

// ACK, then one byte from the peer; -1 when it is not the one expected.
int16_t AcknowledgeAndExpect(uint8_t expected, int16_t otherwise) {
    int16_t r = LinkAutoSendByte(ACK);
    if (r != 0) return r;
    uint8_t answer = 0;
    r = LinkAutoReceiveByte(&answer);
    if (r != 0) return r;
    return answer == expected ? 0 : otherwise;
}

// What is left of a reply phase after the organiser's CAN: ENQ and, when a
// packet follows, its closing handshakes. None of it changes the result, but
// the first step that fails (ESC above all) ends it: nothing more is sent.
void FinishCancelledReply() {
    if (LinkAutoSendByte(ENQ) != 0 || ReceivePacket() != 0) return;
    uint8_t answer = 0;
    if (LinkAutoSendByte(ACK) != 0 || LinkAutoReceiveByte(&answer) != 0) return;
    if (LinkAutoSendByte(ACK) != 0) return;
    LinkAutoReceiveByte(&answer);
}

// A byte other than EOT after the first ACK ends an upload reply as accepted.
constexpr int16_t ENDED_EARLY = 1;

}  // namespace

int16_t ReadCommandReply() {
    packetBlock = 1;
    int16_t r = ReceivePacket();
    if (r == 0) r = AcknowledgeAndExpect(EOT, -1);
    if (r == 0) r = AcknowledgeAndExpect(ENQ, -1);
    if (r != 0) return r;
    return StatusIs("ER") || StatusIs("NG") ? -1 : 0;
}

int16_t ReadUploadReply() {
    packetBlock = 1;
    int16_t r = ReceivePacket();
    if (r != 0) {
        if (r == RESULT_CAN && linkKind == LINK_DIRECT) FinishCancelledReply();
        return r;
    }
    r = AcknowledgeAndExpect(EOT, ENDED_EARLY);
    if (r == ENDED_EARLY) return 0;
    if (r == 0) r = AcknowledgeAndExpect(ENQ, -1);
    if (r != 0) return r;
    return StatusIs("NG") ? -1 : 0;
}
