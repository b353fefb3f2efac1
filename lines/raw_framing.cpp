/*
 * Passes bytes through unframed and, with no modem lines to read, reports fixed inputs once on
 * opening.
 */
#include "lines/raw_framing.h"

void FeedBytes(const std::function<void(uint8_t)>& onData, const uint8_t* bytes, size_t count) {
    // Without an onData the bytes are discarded.
    for (size_t i = 0; i < count && onData; ++i) onData(bytes[i]);
}

void RawPortFraming::Feed(const uint8_t* bytes, size_t count) { FeedBytes(onData, bytes, count); }

void RawPortFraming::Open(const FrameFormat&, const ModemOutputs&) {
    if (onInputs) onInputs(ModemInputs{true, true, true, false});
}

void RawOrganiserFraming::Feed(const uint8_t* bytes, size_t count) { FeedBytes(onData, bytes, count); }
