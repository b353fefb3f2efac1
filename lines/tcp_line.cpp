/*
 * Parses HOST:PORT text and joins a serial port to a framed TCP socket. Received bytes pass
 * through the decoder into PacedDelivery and from there to the port, while announcements set its
 * modem inputs at once. Characters and modem outputs from the port are framed and sent directly.
 * Attach wires all this up, then waits briefly for the peer's first announcement.
 */
#include "lines/tcp_line.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lines/line_report.h"

namespace {

// Where a line without a host connects or listens: never all addresses.
constexpr const char* LOOPBACK = "127.0.0.1";

bool ParsePort(const std::string& text, bool listening, uint16_t& port) {
    // Five digits at most, so strtoul cannot overflow and the range check below sees the true
    // value.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if ((value == 0 && !listening) || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

std::string AddressText(const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool ParseHostPort(const std::string& text, bool listening, HostPort& address, std::string& error) {
    std::string host;
    std::string port = text;
    bool bracketed = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // "[::1]:2323" gives host ::1 and port 2323. Without "]:" the whole text stays in port,
        // where the bracket makes ParsePort refuse it.
        bracketed = close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':';
        if (bracketed) host = text.substr(1, close - 1), port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // An unbracketed "::1:2323" splits at its last colon and leaves host "::1", refused here
    // because the split would be ambiguous. Text without a colon is taken as a port alone.
    if ((!bracketed && host.find(':') != std::string::npos) || !ParsePort(port, listening, address.port)) {
        error = "\"" + text + "\" is not HOST:PORT (a port from 1 to 65535)";
        return false;
    }
    address.host = host.empty() ? LOOPBACK : host;
    return true;
}

void NullmodemSocket::OnInput(const uint8_t* bytes, size_t count) {
    // Copied at each input, so callbacks set after construction take effect.
    decoder_.onData = onData;
    decoder_.onControl = onControl;
    decoder_.Feed(bytes, count);
}

void NullmodemSocket::OnEnd(int error) {
    if (onEnd) onEnd(error);
}

ModemInputs InputsFromControlLines(uint8_t lines) {
    const bool dtr = (lines & CONTROL_DTR) != 0;
    // The peer's DTR drives two inputs: an announcement of 03h turns on CTS, DSR and DCD, 02h only
    // the last two. Ring is never reported.
    return ModemInputs{(lines & CONTROL_RTS) != 0, dtr, dtr, false};
}

uint8_t ControlLinesFromOutputs(const ModemOutputs& outputs) {
    return static_cast<uint8_t>((outputs.rts ? CONTROL_RTS : 0) | (outputs.dtr ? CONTROL_DTR : 0) |
                                (outputs.breakOn ? CONTROL_BREAK : 0));
}

TcpLine::TcpLine(int fd) : socket_(fd) {}

TcpLine::~TcpLine() = default;

void TcpLine::Attach(SerialLineSide& port, Clock& clock) {
    // Made before the socket callbacks that use it. They and the delivery hold the port by
    // reference, so it must outlive their use.
    delivery_ = std::make_unique<PacedDelivery>(
        clock, [&port] { return CharacterTimeOf(port.Format()); },
        [&port](uint8_t data) { port.ReceiveCharacter(data, port.Format()); });
    // A received byte decodes to at most one data byte, so a read no larger than this room cannot
    // overfill the queue.
    socket_.inputRoom = [this] { return delivery_->Room(); };
    socket_.onData = [this](uint8_t data) { delivery_->Push(data); };
    socket_.onControl = [this, &port](uint8_t lines) {
        peerAnnounced_ = true;
        port.SetModemInputs(InputsFromControlLines(lines));
    };
    // Nothing reconnects: a peer that left has taken the line with it.
    socket_.onEnd = [&port](int error) {
        port.SetModemInputs(ModemInputs{});
        LineGone(std::string("the TCP peer ") + (error == 0 ? "closed the connection" : std::strerror(error)));
    };
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        // Set anew for each character, since the program may change the format between two of
        // them.
        socket_.SetCharacterTime(CharacterTimeOf(format));
        socket_.SendData(data);
    };
    port.takesCharacter = [this] { return socket_.TakesCharacter(); };
    socket_.SetCharacterTime(CharacterTimeOf(port.Format()));
    port.onModemOutputs = [this](const ModemOutputs& outputs) {
        socket_.SendControl(ControlLinesFromOutputs(outputs));
    };
    // The inputs start off and stay so until the peer announces its lines.
    port.SetModemInputs(ModemInputs{});
    // Sent before the wait, so the peer learns our lines without waiting for its own announcement
    // to arrive.
    socket_.SendControl(ControlLinesFromOutputs(port.Outputs()));
    AwaitPeerLines();
}

void TcpLine::AwaitPeerLines() {
    // The deadline is fixed once, so data arriving without an announcement does not prolong the
    // wait.
    const Nanos end = WallNow() + PEER_LINES_WAIT;
    // An announcement that is already here is taken in first and spares the wait.
    socket_.Service();
    while (!peerAnnounced_ && !socket_.Ended()) {
        const Nanos left = end - WallNow();
        if (left <= 0) return;
        std::vector<bool> readable;
        WaitOnEndpoints({&socket_}, left, readable);
        socket_.Service();
    }
}
