/*
 * Encodes data bytes and control lines into the escaped stream and decodes them again. The decoder
 * keeps one flag between calls, so the result does not depend on how reads cut the stream.
 */
#include "lines/nullmodem_framing.h"

std::vector<uint8_t> FrameDataByte(uint8_t data) {
    if (data == FRAMING_ESCAPE) return {FRAMING_ESCAPE, FRAMING_ESCAPE};
    return {data};
}

std::vector<uint8_t> FrameControlLines(uint8_t lines) {
    // FFh FFh is a data byte, so an announcement can never carry all bits set.
    return {FRAMING_ESCAPE, static_cast<uint8_t>(lines & (CONTROL_RTS | CONTROL_DTR | CONTROL_BREAK))};
}

void NullmodemDecoder::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        // FFh FFh 41h yields data FFh, then data 41h; FFh 03h yields one announcement of 03h.
        if (!escapePending_) {
            if (byte == FRAMING_ESCAPE) escapePending_ = true;
            else if (onData) onData(byte);
            continue;
        }
        escapePending_ = false;
        if (byte == FRAMING_ESCAPE) {
            if (onData) onData(byte);
        } else if (onControl) {
            onControl(byte);
        }
    }
}
