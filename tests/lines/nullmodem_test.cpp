// The nullmodem framing on its own (FFh doubling, announcements, pairs split
// across reads) and through the TCP line between a UART and a raw peer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emulator/ins8250.h"
#include "lines/nullmodem_framing.h"
#include "lines/raw_framing.h"
#include "lines/tcp_line.h"
#include "tests/support/socket_line_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a decoder made of a stream: "d41" for a data byte, "c03" for an announcement.
std::string Decode(const std::vector<Bytes>& reads) {
    std::string events;
    NullmodemDecoder decoder;
    char text[8];
    decoder.onData = [&](uint8_t b) { std::snprintf(text, sizeof text, "d%02X ", b), events += text; };
    decoder.onControl = [&](uint8_t s) { std::snprintf(text, sizeof text, "c%02X ", s), events += text; };
    for (const Bytes& r : reads) decoder.Feed(r.data(), r.size());
    return events;
}

TEST(NullmodemFraming, EncodesDataAndAnnouncements) {
    EXPECT_EQ(FrameDataByte(0x41), Bytes{0x41});
    EXPECT_EQ(FrameDataByte(0xFF), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(FrameControlLines(CONTROL_RTS | CONTROL_DTR), (Bytes{0xFF, 0x03}));
    EXPECT_EQ(FrameControlLines(CONTROL_BREAK), (Bytes{0xFF, 0x04}));
    EXPECT_EQ(FrameControlLines(0), (Bytes{0xFF, 0x00}));
}

TEST(NullmodemFraming, DecodesTheSameAtEverySplit) {
    const Bytes stream{0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
    const std::string whole = "d41 dFF d42 c03 d00 c00 dFF ";
    EXPECT_EQ(Decode({stream}), whole);
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Decode({Bytes(stream.begin(), stream.begin() + cut), Bytes(stream.begin() + cut, stream.end())}),
                  whole);
    }
    std::vector<Bytes> single;
    for (uint8_t b : stream) single.push_back({b});
    EXPECT_EQ(Decode(single), whole);
}

class TcpLineTest : public SocketLineTest {
protected:
    void SetUp() override { Open(std::make_unique<NullmodemPortFraming>()); }
};

TEST_F(TcpLineTest, TheChipsBytesAndLinesGoOutFramed) {
    EXPECT_EQ(PeerReads(), (Bytes{0xFF, 0x00})) << "announced on connect";
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR | Ins8250::MCR_RTS);
    uart.WriteRegister(Ins8250::REG_DATA, 0xFF);
    clock.AdvanceTo(frame);
    uart.WriteRegister(Ins8250::REG_DATA, 0x41);
    clock.AdvanceTo(2 * frame);
    EXPECT_EQ(PeerReads(), (Bytes{0xFF, 0x03, 0xFF, 0xFF, 0x41}));
}

TEST_F(TcpLineTest, ThePeersAnnouncementsAreOurCtsAndDsr) {
    const uint8_t lines = Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD;
    EXPECT_EQ(uart.ModemStatus() & lines, 0) << "nothing on before the peer says so";
    PeerWrites({0xFF, CONTROL_RTS});
    EXPECT_EQ(uart.ModemStatus() & lines, Ins8250::MSR_CTS);
    PeerWrites({0xFF});
    EXPECT_EQ(uart.ModemStatus() & lines, Ins8250::MSR_CTS) << "half a pair changes nothing";
    PeerWrites({CONTROL_DTR});
    EXPECT_EQ(uart.ModemStatus() & lines, Ins8250::MSR_DSR | Ins8250::MSR_DCD);
    EXPECT_EQ(uart.LineStatus() & Ins8250::LSR_DR, 0) << "an announcement is no data";
}

TEST_F(TcpLineTest, ThePeersBytesArriveOnePerCharacterTime) {
    PeerWrites({0x31, 0xFF, 0xFF, 0x32});
    Bytes got;
    std::vector<Nanos> at;
    for (Nanos t = 0; t <= 3 * frame; t += frame / 8) {
        clock.AdvanceTo(t);
        if (uart.LineStatus() & Ins8250::LSR_DR) got.push_back(uart.ReadRegister(Ins8250::REG_DATA)), at.push_back(t);
    }
    EXPECT_EQ(got, (Bytes{0x31, 0xFF, 0x32}));
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - at[0], frame - frame / 8);
    EXPECT_GE(at[2] - at[1], frame - frame / 8);
    EXPECT_EQ(uart.LineStatus() & Ins8250::LSR_OE, 0);
}

TEST_F(TcpLineTest, APeerThatLeavesDropsTheLines) {
    PeerWrites({0xFF, CONTROL_RTS | CONTROL_DTR});
    ::shutdown(peer, SHUT_RDWR);
    testing::internal::CaptureStderr();
    line->Endpoint().Service();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hakobu: the TCP peer closed the connection\n");
    EXPECT_EQ(uart.ModemStatus() & (Ins8250::MSR_CTS | Ins8250::MSR_DSR), 0);
    EXPECT_EQ(line->Endpoint().Descriptor(), -1);
}

class RawLineTest : public SocketLineTest {
protected:
    void SetUp() override { Open(std::make_unique<RawPortFraming>()); }
};

TEST_F(RawLineTest, BytesPassAsTheyAreAndTheModemLinesAreOn) {
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD);
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR | Ins8250::MCR_RTS);
    ChipSends({0xFF, 0x41});
    EXPECT_EQ(PeerReads(), (Bytes{0xFF, 0x41})) << "no announcement, no doubling";
    PeerWrites({0xFF, 0x00});
    Bytes got;
    for (int i = 0; i < 24; ++i) {
        clock.AdvanceTo(clock.Now() + frame / 8);
        if (uart.LineStatus() & Ins8250::LSR_DR) got.push_back(uart.ReadRegister(Ins8250::REG_DATA));
    }
    EXPECT_EQ(got, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD);
}

// A peer that leaves with our bytes unread resets the connection; said as a
// sentence, as a close is.
TEST_F(TcpLineTest, APeerThatResetsIsSaidInASentence) {
    PeerWrites({0xFF, CONTROL_RTS | CONTROL_DTR});
    ::close(peer);  // our announcement still unread
    peer = -1;
    testing::internal::CaptureStderr();
    line->Endpoint().Service();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hakobu: the TCP peer reset the connection\n");
    EXPECT_EQ(line->Endpoint().Descriptor(), -1);
}

TEST(HostPortParsing, Table) {
    struct Row {
        const char* text;
        bool listening;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Row rows[] = {
        {"127.0.0.1:2323", false, true, "127.0.0.1", 2323},
        {"localhost:23", false, true, "localhost", 23},
        {"[::1]:8000", false, true, "::1", 8000},
        {":4000", true, true, "127.0.0.1", 4000},
        {"4000", true, true, "127.0.0.1", 4000},
        {"0.0.0.0:99", true, true, "0.0.0.0", 99},
        {"127.0.0.1:0", true, true, "127.0.0.1", 0},
        {"host:0", false, false, "", 0},
        {"host:65536", true, false, "", 0},
        {"host:", false, false, "", 0},
        {"::1:80", false, false, "", 0},
        {"host:8x", false, false, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        HostPort a;
        std::string error;
        EXPECT_EQ(ParseHostPort(r.text, r.listening, a, error), r.ok);
        if (!r.ok) {
            EXPECT_NE(error.find("is not HOST:PORT"), std::string::npos);
            continue;
        }
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
    }
}

}  // namespace
