// The TCP line's nullmodem decoder, fed in pieces whose sizes come from the
// input itself: what it decodes, framed again, must be the stream it was
// given (a lone FFh at the end is held, never lost or invented).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lines/nullmodem_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> framed;
    NullmodemDecoder decoder;
    decoder.onData = [&](uint8_t byte) {
        const std::vector<uint8_t> f = FrameDataByte(byte);
        framed.insert(framed.end(), f.begin(), f.end());
    };
    // The announcement as it came: bits beyond the known lines are kept here.
    decoder.onControl = [&](uint8_t lines) { framed.insert(framed.end(), {FRAMING_ESCAPE, lines}); };
    size_t at = 0;
    while (at < size) {
        const size_t piece = 1 + data[at] % 7;
        const size_t count = std::min(piece, size - at);
        decoder.Feed(data + at, count);
        at += count;
    }
    const std::vector<uint8_t> given(data, data + size);
    size_t escapes = 0;
    for (size_t i = given.size(); i > 0 && given[i - 1] == FRAMING_ESCAPE; --i) ++escapes;
    const std::vector<uint8_t> expected(given.begin(), given.end() - static_cast<long>(escapes % 2));
    if (framed != expected) {
        std::fprintf(stderr, "decoded and framed again, the stream differs\n");
        std::abort();
    }
    return 0;
}
