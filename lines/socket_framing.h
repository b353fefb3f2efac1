// How a socket line's stream carries a serial port: its data bytes and, as
// its kind has it, the modem lines and the port's settings. A framing turns
// what one end does into bytes for the socket (through send) and the bytes
// that come back into what the other end did. The socket, its pacing and
// the line-gone path are the same for every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class SocketFraming {
public:
    virtual ~SocketFraming() = default;

    // Set by the socket: where the framing's bytes go, in order; those that
    // carry the line's characters, and (sendCommand) those that only speak
    // to the far end, which take no time on its wire.
    std::function<void(const std::vector<uint8_t>& bytes)> send;
    std::function<void(const std::vector<uint8_t>& bytes)> sendCommand;
    // A data byte the far end sent.
    std::function<void(uint8_t data)> onData;

    // What the socket read, in order; a sequence split across reads is held.
    virtual void Feed(const uint8_t* bytes, size_t count) = 0;
    // One data byte out.
    virtual void SendData(uint8_t data) = 0;
    // Called on every service of the socket (answers the far end owes).
    virtual void Service() {}
};

// The PC's end: COM1 of hakobu. The far end's modem lines arrive as the
// chip's inputs; the chip's outputs and settings go out as the kind carries
// them.
class PortFraming : public SocketFraming {
public:
    std::function<void(const ModemInputs& inputs)> onInputs;

    // The first bytes on a new connection: what the port is set to now.
    virtual void Open(const FrameFormat& format, const ModemOutputs& outputs) = 0;
    virtual void SendOutputs(const ModemOutputs& outputs) = 0;
    // The chip's settings changed (or are the same again: repeats cost nothing).
    virtual void SendFormat(const FrameFormat&) {}
    // Whether the far end's modem lines are known yet: the line waits a
    // little for them, so the program's first look at CTS sees them.
    virtual bool InputsKnown() const = 0;
    // The far end asked for no data for now.
    virtual bool Suspended() const { return false; }
};

// The organiser's end, in hakobu-organiser: its lines as announcement bits
// (CONTROL_RTS: the PC's CTS; CONTROL_DTR: its DSR and DCD), the PC's lines
// (its RTS, DTR and break) back in the same bits.
class OrganiserFraming : public SocketFraming {
public:
    std::function<void(uint8_t lines)> onControl;
    // The frame the PC set its port to, on a line that carries it.
    std::function<void(const FrameFormat& format)> onFormat;
    // What the organiser's user is to know of the PC's settings.
    std::function<void(const std::string& text)> onNote;

    // The first bytes on a new connection.
    virtual void Open() {}
    virtual void SendControl(uint8_t lines) = 0;
    // Whether the PC hears the organiser's lines at all.
    virtual bool CarriesLines() const { return true; }
};
