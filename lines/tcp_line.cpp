#include "lines/tcp_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lines/line_report.h"

namespace {

// Where a line without a host connects or listens: never all addresses.
constexpr const char* LOOPBACK = "127.0.0.1";

bool ParsePort(const std::string& text, bool listening, uint16_t& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if ((value == 0 && !listening) || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::string Where(const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Where(const HostPort& a) { return Where(a.host, a.port); }

// The addresses a host name stands for; nullptr with a message.
addrinfo* Resolve(const HostPort& a, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(a.host.c_str(), std::to_string(a.port).c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve " + a.host + ": " + ::gai_strerror(status);
        return nullptr;
    }
    return found;
}

// Non-blocking, close-on-exec, and no Nagle delay: a byte goes as it leaves the chip.
void PrepareConnected(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

enum class Attached { Yes, No, Abandoned };

// The first of the addresses a names whose socket attach (bind and listen, or
// connect) takes; -1 with error saying what failed when none does, or what
// ended the wait.
template <typename Attach>
int FirstSocket(const HostPort& a, bool passive, Attach attach, const char* failed, std::string& error) {
    addrinfo* found = Resolve(a, passive, error);
    if (found == nullptr) return -1;
    int fd = -1;
    int failure = 0;
    Attached attached = Attached::No;
    for (addrinfo* ai = found; ai != nullptr && attached == Attached::No; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        attached = fd >= 0 ? attach(fd, *ai) : Attached::No;
        if (attached == Attached::Yes) break;
        failure = errno;
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (attached == Attached::No) error = failed + Where(a) + ": " + std::strerror(failure);
    return fd;
}

// A non-blocking connect, awaited in wait when it does not complete at once.
Attached Connect(int fd, const addrinfo& ai, const std::string& where, const ReadyWait& wait, std::string& error) {
    if (wait) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return Attached::Yes;
    if (!wait || errno != EINPROGRESS) return Attached::No;
    if (!wait(fd, POLLOUT, "the connection to " + where, error)) return Attached::Abandoned;
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return Attached::No;
    errno = failure;
    return failure == 0 ? Attached::Yes : Attached::No;
}

}  // namespace

int TcpListen(const HostPort& a, std::string& error) {
    return FirstSocket(a, true, [](int socket, const addrinfo& ai) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const bool ok = ::bind(socket, ai.ai_addr, ai.ai_addrlen) == 0 && ::listen(socket, 1) == 0;
        return ok ? Attached::Yes : Attached::No;
    }, "cannot listen on ", error);
}

bool ParseHostPort(const std::string& text, bool listening, HostPort& address, std::string& error) {
    std::string host;
    std::string port = text;
    bool bracketed = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        bracketed = close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':';
        if (bracketed) host = text.substr(1, close - 1), port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if ((!bracketed && host.find(':') != std::string::npos) || !ParsePort(port, listening, address.port)) {
        error = "\"" + text + "\" is not HOST:PORT (a port from 1 to 65535)";
        return false;
    }
    address.host = host.empty() ? LOOPBACK : host;
    return true;
}

int TcpConnect(const HostPort& address, std::string& error, const ReadyWait& wait) {
    const std::string where = Where(address);
    const int fd = FirstSocket(address, false, [&](int socket, const addrinfo& ai) {
        return Connect(socket, ai, where, wait, error);
    }, "cannot connect to ", error);
    if (fd >= 0) PrepareConnected(fd);
    return fd;
}

std::string ListeningAddress(int listener) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "0";
    ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return Where(host, static_cast<uint16_t>(std::strtoul(port, nullptr, 10)));
}

int TcpAccept(int listener, std::string& error, const ReadyWait& wait) {
    if (wait && !wait(listener, POLLIN, "a peer on " + ListeningAddress(listener), error)) return -1;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        error = "no peer on " + ListeningAddress(listener) + ": " + std::strerror(errno);
        return -1;
    }
    PrepareConnected(fd);
    return fd;
}

void NullmodemSocket::OnInput(const uint8_t* bytes, size_t count) {
    decoder_.onData = onData;
    decoder_.onControl = onControl;
    decoder_.Feed(bytes, count);
}

void NullmodemSocket::OnEnd(int error) {
    if (onEnd) onEnd(error);
}

long NullmodemSocket::WriteSome(const uint8_t* bytes, size_t count) {
    return ::send(Fd(), bytes, count, MSG_NOSIGNAL);  // a closed peer is an error here, not a signal
}

size_t NullmodemSocket::KernelUnsent() const {
    int unsent = 0;
    return ::ioctl(Fd(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0 ? static_cast<size_t>(unsent) : 0;
}

// What the peer has not acknowledged counts as well: it may never get it.
size_t NullmodemSocket::KernelUndelivered() const {
    int queued = 0;
    return ::ioctl(Fd(), SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

ModemInputs InputsFromControlLines(uint8_t lines) {
    const bool dtr = (lines & CONTROL_DTR) != 0;
    return ModemInputs{(lines & CONTROL_RTS) != 0, dtr, dtr, false};
}

uint8_t ControlLinesFromOutputs(const ModemOutputs& outputs) {
    return static_cast<uint8_t>((outputs.rts ? CONTROL_RTS : 0) | (outputs.dtr ? CONTROL_DTR : 0) |
                                (outputs.breakOn ? CONTROL_BREAK : 0));
}

TcpLine::TcpLine(int fd) : socket_(fd) {}

TcpLine::~TcpLine() = default;

void TcpLine::Attach(SerialLineSide& port, Clock& clock) {
    delivery_ = std::make_unique<PacedDelivery>(
        clock, [&port] { return CharacterTimeOf(port.Format()); },
        [&port](uint8_t data) { port.ReceiveCharacter(data, port.Format()); });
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
        socket_.SetCharacterTime(CharacterTimeOf(format));
        socket_.SendData(data);
    };
    port.takesCharacter = [this] { return socket_.TakesCharacter(); };
    socket_.SetCharacterTime(CharacterTimeOf(port.Format()));
    port.onModemOutputs = [this](const ModemOutputs& outputs) {
        socket_.SendControl(ControlLinesFromOutputs(outputs));
    };
    port.SetModemInputs(ModemInputs{});
    socket_.SendControl(ControlLinesFromOutputs(port.Outputs()));
    AwaitPeerLines();
}

void TcpLine::AwaitPeerLines() {
    const Nanos end = WallNow() + PEER_LINES_WAIT;
    socket_.Service();
    while (!peerAnnounced_ && !socket_.Ended()) {
        const Nanos left = end - WallNow();
        if (left <= 0) return;
        pollfd fd{socket_.Descriptor(), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>((left + NANOS_PER_MILLI - 1) / NANOS_PER_MILLI));
        socket_.Service();
    }
}
