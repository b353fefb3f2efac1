// The nullmodem framing of a serial line carried over a byte stream (a TCP
// connection), as DOS emulators speak it, so that COM1 here and an
// emulator's COM port can talk: a data byte FFh goes as FFh FFh; FFh followed
// by any other byte s announces the sender's control lines. The receiver
// takes the sender's RTS as its CTS and the sender's DTR as its DSR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint8_t FRAMING_ESCAPE = 0xFF;
// The bits of an announcement's s.
constexpr uint8_t CONTROL_RTS = 0x01;
constexpr uint8_t CONTROL_DTR = 0x02;
constexpr uint8_t CONTROL_BREAK = 0x04;

// One data byte as it goes on the stream (one or two bytes, never to be split).
std::vector<uint8_t> FrameDataByte(uint8_t data);
// An announcement of the control lines, always two bytes.
std::vector<uint8_t> FrameControlLines(uint8_t lines);

// Splits a received stream into data bytes and announcements. A pair split
// across two reads is held until its second byte arrives.
class NullmodemDecoder {
public:
    void Feed(const uint8_t* bytes, size_t count);

    std::function<void(uint8_t data)> onData;
    std::function<void(uint8_t lines)> onControl;

private:
    bool escapePending_ = false;
};
