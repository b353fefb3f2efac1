// COM1 on a network serial server's port, over the Telnet COM port option
// (RFC 2217): the chip's settings (rate, data bits, parity, stop bits) and
// its DTR, RTS and break are set on the server's port as the program sets
// them, and the port's CTS, DSR, DCD and RI come back as the server
// notifies them. The organiser's CTS arrives a round trip late, so the
// server is asked for hardware flow control on its port: its UART then
// holds the bytes while CTS is off, as the program does on a local port.
// What the server does not acknowledge, or sets otherwise, is said once;
// the run goes on. A server whose port seems to have no modem lines (it
// acknowledges no DTR or RTS and notifies no line on) is taken as having
// CTS, DSR and DCD on, as a pseudo-terminal is.
#pragma once

#include <deque>
#include <set>
#include <string>

#include "lines/socket_framing.h"
#include "lines/telnet_stream.h"

class Rfc2217Client : public PortFraming {
public:
    // server names the server in messages ("the server on 127.0.0.1:2000").
    explicit Rfc2217Client(std::string server);

    void Feed(const uint8_t* bytes, size_t count) override { decoder_.Feed(bytes, count); }
    void SendData(uint8_t data) override;
    void Open(const FrameFormat& format, const ModemOutputs& outputs) override;
    void SendOutputs(const ModemOutputs& outputs) override;
    void SendFormat(const FrameFormat& format) override;
    bool InputsKnown() const override { return inputsKnown_; }
    bool Suspended() const override { return suspended_; }
    void Service() override;

    // How long a command's answer (and the option's) may take.
    static constexpr Nanos ANSWER_WAIT = NANOS_PER_SECOND;

private:
    struct Pending {
        uint8_t command;
        uint8_t group;  // SET-CONTROL: which setting (its query value)
        std::vector<uint8_t> value;
        std::string what;
        Nanos since;
    };
    void OptionChanged(uint8_t option, bool ours, bool on);
    void Agreed();
    void SendSettings(const FrameFormat& format);
    void Control(uint8_t value, const std::string& what);
    void Command(uint8_t command, const std::vector<uint8_t>& value, const std::string& what, uint8_t group = 0);
    void Subnegotiation(uint8_t option, const std::vector<uint8_t>& payload);
    void Answered(uint8_t command, const std::vector<uint8_t>& value);
    void Unanswered(const Pending& pending);
    void ModemState(uint8_t state);
    // The server will not speak the option: bytes alone cross.
    void BytesOnly(const char* how);
    // No modem lines to follow: CTS, DSR and DCD on from now.
    void LinesTakenAsOn(const std::string& why);
    void SayOnce(const std::string& key, const std::string& text);

    std::string server_;
    TelnetDecoder decoder_;
    TelnetOptions options_;
    Nanos openedAt_ = 0;
    bool agreed_ = false;
    bool bytesOnly_ = false;
    FrameFormat format_;
    bool formatSent_ = false;
    ModemOutputs outputs_;
    std::deque<Pending> pending_;
    std::set<std::string> told_;
    bool inputsKnown_ = false;
    bool linesTakenAsOn_ = false;
    bool linesSeenOn_ = false;
    bool suspended_ = false;
};
