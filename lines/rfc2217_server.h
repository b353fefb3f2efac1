// The organiser's end of an RFC 2217 line (hakobu-organiser's
// rfc2217-listen:): a serial server as a client such as hakobu, a terminal
// program or a serial library sees one. What the client sets (rate, data
// bits, parity, stop bits, DTR, RTS, break, flow control) is taken and
// acknowledged; bytes sent in a frame other than the organiser's own 9600
// bit/s 8N1 are said, and reach the organiser in that frame, as a cable
// would carry them. The
// organiser's lines go out as NOTIFY-MODEMSTATE: its RTS as the client's
// CTS, its DTR as DSR and DCD.
#pragma once

#include <set>
#include <string>

#include "lines/socket_framing.h"
#include "lines/telnet_stream.h"

class Rfc2217Server : public OrganiserFraming {
public:
    // client names the client in messages.
    explicit Rfc2217Server(std::string client);

    void Feed(const uint8_t* bytes, size_t count) override { decoder_.Feed(bytes, count); }
    void SendData(uint8_t data) override;
    void Open() override;
    void SendControl(uint8_t lines) override;

    static constexpr const char* SIGNATURE_TEXT = "hakobu-organiser";

private:
    void ClientSpeaks();
    void Subnegotiation(uint8_t option, const std::vector<uint8_t>& payload);
    void Answer(uint8_t command, const std::vector<uint8_t>& value);
    void SetFormat(uint8_t command, const std::vector<uint8_t>& value);
    void SetControl(uint8_t value);
    void Notify(bool always);
    uint8_t ModemState() const;
    void NoteFrame();

    std::string client_;
    TelnetDecoder decoder_;
    TelnetOptions options_;
    const FrameFormat own_;  // the organiser's: 9600 bit/s 8N1
    FrameFormat format_;
    uint8_t flow_;
    uint8_t pcLines_ = 0;  // the client's DTR, RTS and break as announcement bits
    uint8_t organiserLines_ = 0;
    uint8_t notified_ = 0;
    uint8_t modemMask_ = 0xFF;
    bool clientSpeaks_ = false;
    std::set<std::string> noted_;
};
