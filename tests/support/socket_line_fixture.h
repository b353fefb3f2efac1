// COM1's UART on a socket line of some framing, with the test as the peer
// at the socket's other end (a socket pair): what the peer reads is what
// the line put on the wire.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "emulator/ins8250.h"
#include "lines/tcp_line.h"

class SocketLineTest : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    // Attaches the UART (at 9600 bit/s 8N1) through a line in framing; what
    // the peer sends first is there before the line looks.
    void Open(std::unique_ptr<PortFraming> framing, const Bytes& peerFirst = {}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        peer = fds[1];
        ASSERT_EQ(::write(peer, peerFirst.data(), peerFirst.size()), static_cast<ssize_t>(peerFirst.size()));
        line = std::make_unique<TcpLine>(fds[0], std::move(framing));
        line->Attach(uart, clock);
        uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
        uart.WriteRegister(Ins8250::REG_DATA, 12);
        uart.WriteRegister(Ins8250::REG_IER, 0);
        uart.WriteRegister(Ins8250::REG_LCR, 0x03);
        frame = uart.Format().FrameTime();
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
    }

    Bytes PeerReads() {
        line->Endpoint().Service();
        Bytes got(4096);
        const ssize_t n = ::read(peer, got.data(), got.size());
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }
    void PeerWrites(const Bytes& bytes) {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        line->Endpoint().Service();
    }
    // Has the UART send bytes, a frame each.
    void ChipSends(const Bytes& bytes) {
        for (const uint8_t b : bytes) {
            uart.WriteRegister(Ins8250::REG_DATA, b);
            clock.AdvanceTo(clock.Now() + frame);
        }
    }
    uint8_t ModemLines() const {
        return uart.ModemStatus() & (Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD | Ins8250::MSR_RI);
    }

    int peer = -1;
    Clock clock;
    Ins8250 uart{clock};
    std::unique_ptr<TcpLine> line;
    Nanos frame = 0;
};
