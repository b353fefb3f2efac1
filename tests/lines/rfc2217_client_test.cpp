// The Telnet stream on its own (IAC doubling, negotiations, subnegotiations
// split across reads) and COM1 on an RFC 2217 server played by the test:
// the negotiation and the port's settings on the wire, the server's modem
// state as the UART's inputs, its answers checked and its silences said.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "lines/real_time_pacer.h"
#include "lines/rfc2217_client.h"
#include "lines/telnet_stream.h"
#include "lines/wall_wait.h"
#include "tests/support/socket_line_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a decoder made of a stream: "d41" a data byte, "n FD 2C" a
// negotiation, "s 2C 65 FF" a subnegotiation.
std::string Decode(const std::vector<Bytes>& reads) {
    std::string events;
    TelnetDecoder decoder;
    char text[8];
    const auto hex = [&](uint8_t b) { std::snprintf(text, sizeof text, " %02X", b), events += text; };
    decoder.onData = [&](uint8_t b) { events += "d", hex(b), events += ";"; };
    decoder.onNegotiation = [&](uint8_t verb, uint8_t option) { events += "n", hex(verb), hex(option), events += ";"; };
    decoder.onSubnegotiation = [&](uint8_t option, const Bytes& payload) {
        events += "s", hex(option);
        for (uint8_t b : payload) hex(b);
        events += ";";
    };
    for (const Bytes& r : reads) decoder.Feed(r.data(), r.size());
    return events;
}

TEST(TelnetStream, DecodesWholeAndAtEveryCut) {
    const Bytes stream{0x41, 0xFF, 0xFF, 0xFF, 0xFD, 0x2C, 0x00, 0xFF, 0xFA, 0x2C,
                       0x65, 0xFF, 0xFF, 0x01, 0xFF, 0xF0, 0xFF, 0xF1, 0x42};
    const std::string whole = "d 41;d FF;n FD 2C;d 00;s 2C 65 FF 01;d 42;";
    EXPECT_EQ(Decode({stream}), whole);
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Decode({Bytes(stream.begin(), stream.begin() + cut), Bytes(stream.begin() + cut, stream.end())}),
                  whole);
    }
    EXPECT_EQ(TelnetSubnegotiation(44, {0x65, 0xFF}), (Bytes{0xFF, 0xFA, 44, 0x65, 0xFF, 0xFF, 0xFF, 0xF0}));
}

TEST(TelnetStream, ASubnegotiationLongerThanAnyIsCutNotOverrun) {
    Bytes stream{0xFF, 0xFA, 0x2C};
    stream.insert(stream.end(), 100000, 0x07);
    stream.insert(stream.end(), {0xFF, 0xF0, 0x43});
    const std::string events = Decode({stream});
    EXPECT_EQ(events.size(), std::string("s 2C").size() + 3 * (TelnetDecoder::SUBNEGOTIATION_MAX - 1) + 1 +
                                 std::string("d 43;").size());
    EXPECT_EQ(events.substr(events.size() - 5), "d 43;");
}

TEST(TelnetOptions, RequestsAreAnsweredOnceAndRefusalsNeverLoop) {
    TelnetOptions options({0}, {0, 3});
    Bytes sent;
    options.send = [&](const Bytes& b) { sent.insert(sent.end(), b.begin(), b.end()); };
    options.Ask(0, true);
    options.Take(0xFD, 0);  // DO BINARY: the answer to our WILL
    options.Take(0xFD, 0);  // again: already on
    options.Take(0xFB, 3);  // WILL SGA: allowed
    options.Take(0xFB, 1);  // WILL ECHO: refused
    options.Take(0xFC, 1);  // WONT ECHO: already off, no answer
    options.Take(0xFE, 5);  // DONT 5: already off, no answer
    EXPECT_EQ(sent, (Bytes{0xFF, 0xFB, 0, 0xFF, 0xFD, 3, 0xFF, 0xFE, 1}));
    EXPECT_TRUE(options.On(0, true));
    EXPECT_TRUE(options.On(3, false));
}

// A COM-PORT-OPTION subcommand as it goes on the stream, its FFh doubled.
Bytes Said(std::initializer_list<uint8_t> payload) {
    Bytes b{0xFF, 0xFA, 0x2C};
    for (const uint8_t p : payload) {
        b.push_back(p);
        if (p == 0xFF) b.push_back(p);
    }
    b.insert(b.end(), {0xFF, 0xF0});
    return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bytes as hex, so that a difference shows where it is.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char part[4];
    for (const uint8_t b : bytes) std::snprintf(part, sizeof part, "%02X ", b), text += part;
    return text;
}

constexpr const char* SERVER = "the server on 127.0.0.1:2000";
// As ser2net greets: DO COM-PORT-OPTION, WILL and DO BINARY; then the modem state.
const Bytes AGREED = {0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00};
const Bytes GREETING = Join({AGREED, Said({107, 0x30})});
const Bytes ASKED = {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C};
// 9600 bit/s 8N1, hardware flow control, DTR and RTS off, every modem-line
// change notified, no line state, what the port took in before dropped.
const Bytes SETTINGS = Join({Said({1, 0, 0, 0x25, 0x80}), Said({2, 8}), Said({3, 1}), Said({4, 1}), Said({5, 3}),
                             Said({5, 9}), Said({5, 12}), Said({10, 0}), Said({11, 0xFF}), Said({12, 1})});

class Rfc2217LineTest : public SocketLineTest {
protected:
    void Start(const Bytes& greeting = GREETING) { Open(std::make_unique<Rfc2217Client>(SERVER), greeting); }
    // The server's words, and the virtual time a line change that follows
    // another close behind takes to reach the chip (they keep their distance).
    void ServerSays(const Bytes& bytes) {
        PeerWrites(bytes);
        clock.AdvanceTo(clock.Now() + 2 * RealTimePacer::LINE_CHANGE_HOLD);
    }
    // Services the line until done holds or several answer waits have passed.
    template <typename Done>
    bool ServiceUntil(Done done) {
        const Nanos end = WallNow() + 5 * Rfc2217Client::ANSWER_WAIT;
        while (!done() && WallNow() < end) {
            line->Endpoint().Service();
            clock.AdvanceTo(clock.Now() + 2 * RealTimePacer::LINE_CHANGE_HOLD);
            ::usleep(5000);
        }
        return done();
    }
};

TEST_F(Rfc2217LineTest, NegotiatesThenSetsThePortAsTheChipHasIt) {
    Start();
    EXPECT_EQ(Hex(PeerReads()), Hex(Join({ASKED, SETTINGS})));
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS | Ins8250::MSR_DSR) << "the modem state before the first look";
    // 4800 bit/s, 7 data bits, mark parity, 2 stop bits; DTR and RTS on.
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
    uart.WriteRegister(Ins8250::REG_DATA, 24);
    uart.WriteRegister(Ins8250::REG_LCR, 0x02 | Ins8250::LCR_STB | Ins8250::LCR_PEN | Ins8250::LCR_STICK);
    frame = uart.Format().FrameTime();
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR | Ins8250::MCR_RTS);
    ChipSends({0x7F, 0x41});
    EXPECT_EQ(PeerReads(), Join({Said({5, 8}),
                                 Said({5, 11}),
                                 Said({1, 0, 0, 0x12, 0xC0}),
                                 Said({2, 7}),
                                 Said({3, 4}),
                                 Said({4, 2}),
                                 {0x7F, 0x41}}));
    // At 8 bits again a data byte FFh goes doubled; a break is a SET-CONTROL.
    uart.WriteRegister(Ins8250::REG_LCR, 0x03);
    uart.WriteRegister(Ins8250::REG_LCR, 0x03 | Ins8250::LCR_BREAK);
    uart.WriteRegister(Ins8250::REG_LCR, 0x03);
    frame = uart.Format().FrameTime();
    ChipSends({0xFF});
    EXPECT_EQ(Hex(PeerReads()),
              Hex(Join({Said({5, 5}), Said({5, 6}), Said({2, 8}), Said({3, 1}), Said({4, 1}), {0xFF, 0xFF}})));
}

TEST_F(Rfc2217LineTest, TheNotifiedModemStateIsTheUartsInputs) {
    Start();
    struct Row {
        uint8_t state;
        uint8_t msr;
    };
    const Row rows[] = {
        {0x11, Ins8250::MSR_CTS},
        {0x22, Ins8250::MSR_DSR},
        {0x80, Ins8250::MSR_DCD},
        {0x40, Ins8250::MSR_RI},
        {0xF0, Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD | Ins8250::MSR_RI},
        {0x0F, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        ServerSays(Said({107, r.state}));
        EXPECT_EQ(ModemLines(), r.msr);
    }
    // The server's data, IAC doubled, between notifications.
    PeerWrites(Join({{0x31, 0xFF, 0xFF}, Said({107, 0x10}), {0x32}}));
    Bytes got;
    for (int i = 0; i < 32; ++i) {
        clock.AdvanceTo(clock.Now() + frame / 8);
        if (uart.LineStatus() & Ins8250::LSR_DR) got.push_back(uart.ReadRegister(Ins8250::REG_DATA));
    }
    EXPECT_EQ(got, (Bytes{0x31, 0xFF, 0x32}));
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS);
}

// ser2net on a pseudo-terminal: it takes the settings and the flow control
// but answers no DTR or RTS, and notifies every line off.
TEST_F(Rfc2217LineTest, WhatTheServerDoesNotTakeOrAnswerIsSaidOnce) {
    Start(Join({AGREED, Said({107, 0x00})}));
    PeerReads();
    testing::internal::CaptureStderr();
    PeerWrites(Join({Said({101, 0, 0, 0x4B, 0x00}), Said({102, 8}), Said({103, 1}), Said({104, 1}), Said({105, 1})}));
    EXPECT_TRUE(ServiceUntil([this] { return ModemLines() != 0; }));
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR);
    uart.WriteRegister(Ins8250::REG_MCR, 0);
    ServiceUntil([] { return false; });
    ServerSays(Said({107, 0x00}));
    const std::string s = std::string("hakobu: ") + SERVER;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              s + " did not take 9600 bit/s, it runs at 19200 bit/s\n" + s + " did not take hardware flow control\n" +
                  s +
                  " did not acknowledge DTR off: its port seems to have no modem lines; CTS, DSR and DCD are taken as "
                  "on\n" +
                  s + " did not acknowledge RTS off\n");
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD)
        << "a port without modem lines notifies them off";
}

TEST_F(Rfc2217LineTest, AServerThatRefusesTheOptionCarriesBytesOnly) {
    testing::internal::CaptureStderr();
    Start({0xFF, 0xFE, 0x2C});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("hakobu: ") + SERVER +
                                                          " refuses the COM port option (RFC 2217), so only bytes "
                                                          "cross: its port's settings and modem lines are not "
                                                          "carried; CTS, DSR and DCD are taken as on\n");
    EXPECT_EQ(ModemLines(), Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD);
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR);
    ChipSends({0xFF});
    EXPECT_EQ(Hex(PeerReads()), Hex(Join({ASKED, {0xFF, 0xFF}})));
}

TEST_F(Rfc2217LineTest, FlowControlSuspendHoldsTheChipsBytesUntilResume) {
    Start();
    PeerReads();
    PeerWrites(Said({108}));
    ChipSends({0x41, 0x42});
    clock.AdvanceTo(clock.Now() + 4 * frame);
    EXPECT_EQ(Hex(PeerReads()), Hex(Bytes{})) << "nothing while suspended";
    PeerWrites(Said({109}));
    clock.AdvanceTo(clock.Now() + 4 * frame);
    EXPECT_EQ(Hex(PeerReads()), Hex((Bytes{0x41, 0x42})));
}

}  // namespace
