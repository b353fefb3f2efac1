// COM1 on a TCP connection, and the sockets every socket kind of line shares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lines/descriptor_channel.h"
#include "lines/line.h"
#include "lines/paced_delivery.h"
#include "lines/socket_framing.h"

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// "HOST:PORT" (an IPv6 host in brackets, "[::1]:PORT"; without a host, the
// loopback address); false with a message. Port 0 (any free port) only when
// listening.
bool ParseHostPort(const std::string& text, bool listening, HostPort& address, std::string& error);

// Waits until fd is ready for events (POLLIN, POLLOUT); what names what is
// awaited ("a peer on 127.0.0.1:2323"). False when the wait was abandoned
// (a key, a signal, a time limit), with error saying so (empty after a
// signal).
using ReadyWait = std::function<bool(int fd, short events, const std::string& what, std::string& error)>;

// "HOST:PORT", an IPv6 host in brackets.
std::string AddressText(const std::string& host, uint16_t port);

// A connected socket (TCP_NODELAY, non-blocking, close-on-exec), or -1 with
// a message for the user; a connection that takes time is awaited in wait
// (without one, the connect blocks).
int TcpConnect(const HostPort& address, std::string& error, const ReadyWait& wait = ReadyWait());
// A socket listening on exactly the address given, or -1 with a message.
int TcpListen(const HostPort& address, std::string& error);
// Where a listening socket listens ("127.0.0.1:40123").
std::string ListeningAddress(int listener);
// Waits for one peer, in wait when given (without one, a signal ends the
// wait); its socket prepared as TcpConnect's, or -1 with a message.
int TcpAccept(int listener, std::string& error, const ReadyWait& wait = ReadyWait());
// Closes a socket that no line has taken over (a listener).
void CloseSocket(int fd);

// A connected socket carrying a line in its kind's framing (on Windows the
// descriptor is the SOCKET: a kernel handle, whose low 32 bits are all it
// has).
class FramedSocket : public DescriptorChannel {
public:
    FramedSocket(int fd, std::unique_ptr<SocketFraming> framing);

    SocketFraming& Framing() { return *framing_; }

    std::function<size_t()> inputRoom;
    std::function<size_t()> inputDropped;
    size_t Overrun() const override { return inputDropped ? inputDropped() : 0; }
    std::function<void(int error)> onEnd;

protected:
    size_t InputRoom() const override { return inputRoom ? inputRoom() : 0; }
    void OnInput(const uint8_t* bytes, size_t count) override { framing_->Feed(bytes, count); }
    void OnEnd(int error) override;
    void OnService() override { framing_->Service(); }
    long ReadSome(uint8_t* bytes, size_t count) override;
    long WriteSome(const uint8_t* bytes, size_t count) override;
    size_t KernelUnsent() const override;
    size_t KernelUndelivered() const override;

private:
    std::unique_ptr<SocketFraming> framing_;
};

// COM1 on a socket: the bytes the UART shifts out go to the peer as they
// leave the chip, the peer's bytes reach the chip one per character time,
// and the modem lines and settings travel as the framing carries them.
class TcpLine : public Line {
public:
    // How long Attach waits for the peer's first word on its lines, so that
    // the program's first look at CTS sees them. A peer tells them as it
    // connects; one that never does costs this once.
    static constexpr Nanos PEER_LINES_WAIT = 250 * NANOS_PER_MILLI;

    // Takes over a connected socket.
    TcpLine(int fd, std::unique_ptr<PortFraming> framing);
    ~TcpLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;
    RealTimeEndpoint& Endpoint() { return socket_; }

private:
    void AwaitPeerLines();

    PortFraming& framing_;
    FramedSocket socket_;
    std::unique_ptr<PacedDelivery> delivery_;
    ModemInputs told_;
};
