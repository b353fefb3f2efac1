// The TCP line's sockets on a POSIX host.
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

#include "lines/tcp_line.h"

namespace {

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
    if (attached == Attached::No) error = failed + AddressText(a.host, a.port) + ": " + std::strerror(failure);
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
    return FirstSocket(
        a, true,
        [](int socket, const addrinfo& ai) {
            const int on = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const bool ok = ::bind(socket, ai.ai_addr, ai.ai_addrlen) == 0 && ::listen(socket, 1) == 0;
            return ok ? Attached::Yes : Attached::No;
        },
        "cannot listen on ", error);
}

int TcpConnect(const HostPort& address, std::string& error, const ReadyWait& wait) {
    const std::string where = AddressText(address.host, address.port);
    const int fd = FirstSocket(
        address, false, [&](int socket, const addrinfo& ai) { return Connect(socket, ai, where, wait, error); },
        "cannot connect to ", error);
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
    return AddressText(host, static_cast<uint16_t>(std::strtoul(port, nullptr, 10)));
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

void CloseSocket(int fd) { ::close(fd); }

// Each read is acknowledged at once: a peer that holds a small write back
// until its last is acknowledged (Nagle's rule) then sends it at once, so
// its CTS that is on again 0.2 ms later does not wait for a delayed ACK.
long FramedSocket::ReadSome(uint8_t* bytes, size_t count) {
    const long n = DescriptorChannel::ReadSome(bytes, count);
    const int on = 1;
    if (n > 0) ::setsockopt(Fd(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return n;
}

long FramedSocket::WriteSome(const uint8_t* bytes, size_t count) {
    return ::send(Fd(), bytes, count, MSG_NOSIGNAL);  // a closed peer is an error here, not a signal
}

size_t FramedSocket::KernelUnsent() const {
    int unsent = 0;
    return ::ioctl(Fd(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0 ? static_cast<size_t>(unsent) : 0;
}

// What the peer has not acknowledged counts as well: it may never get it.
size_t FramedSocket::KernelUndelivered() const {
    int queued = 0;
    return ::ioctl(Fd(), SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}
