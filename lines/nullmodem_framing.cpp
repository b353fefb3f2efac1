/*
 * Packs data bytes and control lines into one escaped stream and unpacks them again. Both framings
 * feed their own decoder, which keeps a half-read pair between calls, so each connection needs its
 * own framing and its bytes in order. The port's end turns announcements into modem inputs; the
 * organiser's passes them on as raw bits.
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
        // 41h FFh FFh FFh 03h comes out as data 41h, data FFh, then an announcement of RTS and
        // DTR.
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

ModemInputs InputsFromControlLines(uint8_t lines) {
    const bool dtr = (lines & CONTROL_DTR) != 0;
    return ModemInputs{(lines & CONTROL_RTS) != 0, dtr, dtr, false};
}

uint8_t ControlLinesFromOutputs(const ModemOutputs& outputs) {
    return static_cast<uint8_t>((outputs.rts ? CONTROL_RTS : 0) | (outputs.dtr ? CONTROL_DTR : 0) |
                                (outputs.breakOn ? CONTROL_BREAK : 0));
}

void NullmodemPortFraming::Feed(const uint8_t* bytes, size_t count) {
    // The sinks are copied at each Feed, so one set or replaced after construction takes effect
    // with the next read.
    decoder_.onData = onData;
    decoder_.onControl = [this](uint8_t lines) {
        announced_ = true;
        if (onInputs) onInputs(InputsFromControlLines(lines));
    };
    decoder_.Feed(bytes, count);
}

void NullmodemOrganiserFraming::Feed(const uint8_t* bytes, size_t count) {
    decoder_.onData = onData;
    decoder_.onControl = onControl;
    decoder_.Feed(bytes, count);
}
