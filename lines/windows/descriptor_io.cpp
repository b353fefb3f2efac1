// The descriptor channel on Windows: the descriptor is a socket, made
// non-blocking by its opener, and the pacer waits on an event the socket
// signals for input, room for output and its close.
#include <winsock2.h>

#include <cerrno>

#include "lines/descriptor_channel.h"
#include "lines/windows/win32_error.h"

namespace {

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

constexpr long WATCHED_EVENTS = FD_READ | FD_WRITE | FD_CLOSE;

long Result(int n) {
    if (n == SOCKET_ERROR) {
        errno = ErrnoOfSocketError(::WSAGetLastError());
        return -1;
    }
    return n;
}

}  // namespace

DescriptorChannel::DescriptorChannel(int fd) : fd_(fd), wake_(::WSACreateEvent()) {
    ::WSAEventSelect(AsSocket(fd_), wake_, WATCHED_EVENTS);
}

DescriptorChannel::~DescriptorChannel() {
    if (fd_ >= 0) ::closesocket(AsSocket(fd_));
    ::WSACloseEvent(wake_);
}

long DescriptorChannel::ReadSome(uint8_t* bytes, size_t count) {
    // The event is set again for what comes after this read.
    WSANETWORKEVENTS seen{};
    ::WSAEnumNetworkEvents(AsSocket(fd_), wake_, &seen);
    return Result(::recv(AsSocket(fd_), reinterpret_cast<char*>(bytes), static_cast<int>(count), 0));
}

long DescriptorChannel::WriteSome(const uint8_t* bytes, size_t count) {
    return Result(::send(AsSocket(fd_), reinterpret_cast<const char*>(bytes), static_cast<int>(count), 0));
}

// Winsock does not say what it holds unsent: the wire's own count stands.
size_t DescriptorChannel::KernelUnsent() const { return 0; }
