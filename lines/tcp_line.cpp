/*
 * Carries COM1 over a connected TCP socket, and reads and writes the HOST:PORT texts that name
 * one. TcpLine::Attach joins port, framing, socket and paced delivery by callbacks: the port's
 * characters and output changes go through the framing to the socket, and what the framing finds
 * in the bytes read goes through the delivery to the port. The callbacks must be in place before
 * the framing opens, since the wait that follows already services the socket.
 */
#include "lines/tcp_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lines/line_report.h"

namespace {

// Where a line without a host connects or listens: never all addresses.
constexpr const char* LOOPBACK = "127.0.0.1";

// How the connection ended, as a sentence's subject and verb: errno's own
// texts ("Connection reset by peer") do not follow "the TCP peer", and on
// Windows the C library has none for the socket errors.
std::string PeerEnd(int error) {
    switch (error) {
        case 0: return "the TCP peer closed the connection";
        case ECONNRESET: return "the TCP peer reset the connection";
        case ECONNABORTED: return "the connection to the TCP peer was aborted";
        case ETIMEDOUT: return "the connection to the TCP peer timed out";
        default: return std::string("the connection to the TCP peer failed (") + std::strerror(error) + ")";
    }
}

// The length limit keeps strtoul from overflowing: 99999 still parses, then fails the range check.
// Signs and spaces, which strtoul would accept, are refused first.
bool ParsePort(const std::string& text, bool listening, uint16_t& port) {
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
        // Without "]:" the port stays the whole text, so "[::1]" alone fails in ParsePort on its
        // bracket.
        bracketed = close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':';
        if (bracketed) host = text.substr(1, close - 1), port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The last colon splits "::1:2323" into host "::1" and port 2323; a host still holding a colon
    // without brackets is refused here. A plain "2323" is all port and gets the loopback address.
    if ((!bracketed && host.find(':') != std::string::npos) || !ParsePort(port, listening, address.port)) {
        error = "\"" + text + "\" is not HOST:PORT (a port from 1 to 65535)";
        return false;
    }
    address.host = host.empty() ? LOOPBACK : host;
    return true;
}

FramedSocket::FramedSocket(int fd, std::unique_ptr<SocketFraming> framing)
    : DescriptorChannel(fd), framing_(std::move(framing)) {
    framing_->send = [this](const std::vector<uint8_t>& bytes) { Send(bytes); };
    framing_->sendCommand = [this](const std::vector<uint8_t>& bytes) { Send(bytes, false); };
}

void FramedSocket::OnEnd(int error) {
    if (onEnd) onEnd(error);
}

// framing_ is declared before socket_, so the reference is bound before the pointer is moved away;
// with the members swapped it would come from an empty pointer.
TcpLine::TcpLine(int fd, std::unique_ptr<PortFraming> framing) : framing_(*framing), socket_(fd, std::move(framing)) {}

TcpLine::~TcpLine() = default;

void TcpLine::Attach(SerialLineSide& port, Clock& clock) {
    delivery_ = std::make_unique<PacedDelivery>(
        clock, [&port] { return CharacterTimeOf(port.Format()); },
        [&port](uint8_t data) { port.ReceiveCharacter(data, port.Format()); },
        [&port](const ModemInputs& inputs) { port.SetModemInputs(inputs); });
    socket_.inputRoom = [this] { return delivery_->Room(); };
    socket_.inputDropped = [this] { return delivery_->Dropped(); };
    socket_.DropWhenFull();
    framing_.onData = [this](uint8_t data) { delivery_->Push(data); };
    // Lines told again unchanged change nothing.
    framing_.onInputs = [this](const ModemInputs& inputs) {
        if (inputs == told_) return;
        told_ = inputs;
        socket_.NoteLineChange();
        delivery_->PushInputs(inputs);
    };
    // Nothing reconnects: a peer that left has taken the line with it.
    socket_.onEnd = [&port](int error) {
        port.SetModemInputs(ModemInputs{});
        LineGone(PeerEnd(error));
    };
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        // Character time and settings go ahead of the data byte, so that it is paced and read by
        // the format it was sent with.
        socket_.SetCharacterTime(CharacterTimeOf(format));
        framing_.SendFormat(FormatOrDefault(format));
        framing_.SendData(data);
    };
    port.takesCharacter = [this] { return !framing_.Suspended() && socket_.TakesCharacter(); };
    socket_.SetCharacterTime(CharacterTimeOf(port.Format()));
    port.onModemOutputs = [this](const ModemOutputs& outputs) { framing_.SendOutputs(outputs); };
    // Reset before Open and the wait: done later, it could wipe lines the peer had already told,
    // and onInputs does not pass on an unchanged state again.
    port.SetModemInputs(ModemInputs{});
    framing_.Open(FormatOrDefault(port.Format()), port.Outputs());
    AwaitPeerLines();
}

// Each wait gets only what remains of PEER_LINES_WAIT: a wake after 100 ms that brings no lines
// leaves 150 ms. Running out is no error; Attach simply finishes.
void TcpLine::AwaitPeerLines() {
    const Nanos end = WallNow() + PEER_LINES_WAIT;
    socket_.Service();
    while (!framing_.InputsKnown() && !socket_.Ended()) {
        const Nanos left = end - WallNow();
        if (left <= 0) return;
        std::vector<bool> readable;
        WaitOnEndpoints({&socket_}, left, readable);
        socket_.Service();
    }
}
