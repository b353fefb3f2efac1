#include "organiser/receive_session.h"

#include "link/control_bytes.h"

void ReceiveSession::OnByte(uint8_t byte) {
    if (ended_) return;
    store_.AddToStream(byte);
    if (byte != END_OF_FILE_BYTE) return;
    store_.EndStream();
    ended_ = true;
}
