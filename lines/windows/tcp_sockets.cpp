// The TCP line's sockets through Winsock. A SOCKET is carried in the
// line's int: a kernel handle, of which only the low 32 bits are
// significant, so the cast there and back (sign-extended) loses nothing.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

#include "lines/tcp_line.h"
#include "lines/windows/win32_error.h"

namespace {

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }
int AsDescriptor(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(static_cast<intptr_t>(s)); }

// Winsock is started once, on the first socket, and stays up to the end.
bool StartWinsock(std::string& error) {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) error = "Winsock does not start: " + Win32ErrorText(static_cast<unsigned long>(started));
    return started == 0;
}

addrinfo* Resolve(const HostPort& a, bool passive, std::string& error) {
    if (!StartWinsock(error)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(a.host.c_str(), std::to_string(a.port).c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve " + a.host + ": " + Win32ErrorText(static_cast<unsigned long>(status));
        return nullptr;
    }
    return found;
}

// Non-blocking and no Nagle delay: a byte goes as it leaves the chip. Not
// inherited by the programs this one starts (it starts none).
void PrepareConnected(SOCKET s) {
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
}

enum class Attached { Yes, No, Abandoned };

// The first of the addresses a names whose socket attach (bind and listen, or
// connect) takes; -1 with error saying what failed when none does, or what
// ended the wait.
template <typename Attach>
int FirstSocket(const HostPort& a, bool passive, Attach attach, const char* failed, std::string& error) {
    addrinfo* found = Resolve(a, passive, error);
    if (found == nullptr) return -1;
    SOCKET s = INVALID_SOCKET;
    int failure = 0;
    Attached attached = Attached::No;
    for (addrinfo* ai = found; ai != nullptr && attached == Attached::No; ai = ai->ai_next) {
        s = ::WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        attached = s != INVALID_SOCKET ? attach(s, *ai) : Attached::No;
        if (attached == Attached::Yes) break;
        failure = ::WSAGetLastError();
        if (s != INVALID_SOCKET) ::closesocket(s);
        s = INVALID_SOCKET;
    }
    ::freeaddrinfo(found);
    if (attached == Attached::No) {
        error = failed + AddressText(a.host, a.port) + ": " + Win32ErrorText(static_cast<unsigned long>(failure));
    }
    return AsDescriptor(s);
}

// A non-blocking connect, awaited in wait when it does not complete at once,
// so that a stop or --give-up ends a connect that nothing answers.
Attached Connect(SOCKET s, const addrinfo& ai, const std::string& where, const ReadyWait& wait, std::string& error) {
    u_long nonBlocking = 1;
    if (wait) ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) return Attached::Yes;
    if (!wait || ::WSAGetLastError() != WSAEWOULDBLOCK) return Attached::No;
    if (!wait(AsDescriptor(s), POLLOUT, "the connection to " + where, error)) return Attached::Abandoned;
    int failure = 0;
    int length = sizeof failure;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) != 0) return Attached::No;
    ::WSASetLastError(failure);
    return failure == 0 ? Attached::Yes : Attached::No;
}

}  // namespace

int TcpListen(const HostPort& a, std::string& error) {
    // SO_EXCLUSIVEADDRUSE: on Windows SO_REUSEADDR would let another
    // program take the same port from under this one.
    return FirstSocket(
        a, true,
        [](SOCKET s, const addrinfo& ai) {
            const BOOL on = TRUE;
            ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
            const bool ok = ::bind(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0 && ::listen(s, 1) == 0;
            return ok ? Attached::Yes : Attached::No;
        },
        "cannot listen on ", error);
}

int TcpConnect(const HostPort& address, std::string& error, const ReadyWait& wait) {
    const std::string where = AddressText(address.host, address.port);
    const int fd = FirstSocket(
        address, false, [&](SOCKET s, const addrinfo& ai) { return Connect(s, ai, where, wait, error); },
        "cannot connect to ", error);
    if (fd >= 0) PrepareConnected(AsSocket(fd));
    return fd;
}

std::string ListeningAddress(int listener) {
    sockaddr_storage address{};
    int length = sizeof address;
    ::getsockname(AsSocket(listener), reinterpret_cast<sockaddr*>(&address), &length);
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "0";
    ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return AddressText(host, static_cast<uint16_t>(std::strtoul(port, nullptr, 10)));
}

int TcpAccept(int listener, std::string& error, const ReadyWait& wait) {
    if (wait && !wait(listener, POLLIN, "a peer on " + ListeningAddress(listener), error)) return -1;
    const SOCKET s = ::accept(AsSocket(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        error = "no peer on " + ListeningAddress(listener) + ": " +
                Win32ErrorText(static_cast<unsigned long>(::WSAGetLastError()));
        return -1;
    }
    PrepareConnected(s);
    return AsDescriptor(s);
}

void CloseSocket(int fd) { ::closesocket(AsSocket(fd)); }

long FramedSocket::ReadSome(uint8_t* bytes, size_t count) { return DescriptorChannel::ReadSome(bytes, count); }

long FramedSocket::WriteSome(const uint8_t* bytes, size_t count) { return DescriptorChannel::WriteSome(bytes, count); }

// Winsock does not say what it holds unsent or unacknowledged: the wire's
// own count stands for both.
size_t FramedSocket::KernelUnsent() const { return 0; }

size_t FramedSocket::KernelUndelivered() const { return 0; }
