// A socket that carries the bytes alone, as a serial server's raw TCP port
// does: no modem lines and no settings cross it. The PC's CTS, DSR and DCD
// are taken as on, as on a pseudo-terminal; the far end's pace is the
// socket's own (what it does not read holds the PC back).
#pragma once

#include "lines/socket_framing.h"

class RawPortFraming : public PortFraming {
public:
    void Feed(const uint8_t* bytes, size_t count) override;
    void SendData(uint8_t data) override { send({data}); }
    void Open(const FrameFormat&, const ModemOutputs&) override;
    void SendOutputs(const ModemOutputs&) override {}
    bool InputsKnown() const override { return true; }
};

class RawOrganiserFraming : public OrganiserFraming {
public:
    void Feed(const uint8_t* bytes, size_t count) override;
    void SendData(uint8_t data) override { send({data}); }
    void SendControl(uint8_t) override {}
    bool CarriesLines() const override { return false; }
};

// Hands each byte to onData.
void FeedBytes(const std::function<void(uint8_t)>& onData, const uint8_t* bytes, size_t count);
