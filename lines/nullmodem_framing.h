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

#include "lines/socket_framing.h"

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

// The modem inputs that a peer's announcement stands for.
ModemInputs InputsFromControlLines(uint8_t lines);
// The announcement of a chip's modem outputs.
uint8_t ControlLinesFromOutputs(const ModemOutputs& outputs);

// A PC's port on the framing: its outputs announced, the peer's RTS and DTR
// taken as its CTS and DSR (DCD follows DSR, as the null-modem cable wires it).
class NullmodemPortFraming : public PortFraming {
public:
    void Feed(const uint8_t* bytes, size_t count) override;
    void SendData(uint8_t data) override { send(FrameDataByte(data)); }
    void Open(const FrameFormat&, const ModemOutputs& outputs) override { SendOutputs(outputs); }
    void SendOutputs(const ModemOutputs& outputs) override {
        send(FrameControlLines(ControlLinesFromOutputs(outputs)));
    }
    // A peer announces its lines as it connects.
    bool InputsKnown() const override { return announced_; }

private:
    NullmodemDecoder decoder_;
    bool announced_ = false;
};

// The organiser's end of the framing: announcements both ways as they are.
class NullmodemOrganiserFraming : public OrganiserFraming {
public:
    void Feed(const uint8_t* bytes, size_t count) override;
    void SendData(uint8_t data) override { send(FrameDataByte(data)); }
    void SendControl(uint8_t lines) override { send(FrameControlLines(lines)); }

private:
    NullmodemDecoder decoder_;
};
