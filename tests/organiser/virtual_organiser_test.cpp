// The virtual organiser on COM1 of the chip models, driven by the program's
// own link layer: what it keeps, how it paces, the faults it shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "lines/capture.h"
#include "link/clock.h"
#include "link/link.h"
#include "organiser/virtual_organiser.h"
#include "tests/support/machine_fixture.h"

namespace {

Bytes StreamOf(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    for (uint8_t& b : bytes) {
        if (b == 0x1A) b = 0x1B;
    }
    bytes.push_back(0x1A);
    return bytes;
}

struct Sent {
    int16_t result;
    Nanos took;
};

// Sends the bytes as the streaming does, one LinkSendByte each.
Sent SendStream(MachineFixture& f, const Bytes& bytes, const char* config = "9N81N") {
    ClockStartup();
    EXPECT_EQ(LinkOpen(LINK_DIRECT, 1, config), 0);
    LinkSetDirection(DIR_SEND);
    const Nanos start = f.Now();
    int16_t result = 0;
    for (size_t i = 0; i < bytes.size() && result == 0; ++i) result = LinkSendByte(bytes[i]);
    const Nanos took = f.Now() - start;
    LinkEndDirection();
    LinkClose();
    f.machine.WaitUntil([] { return false; }, f.Now() + 50 * NANOS_PER_MILLI);
    return {result, took};
}

TEST(VirtualOrganiser, KeepsEachStreamUpToItsEndWithoutHoldingItUp) {
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        VirtualOrganiser organiser(OrganiserSettings{});
        f.Plug(organiser);
        const Bytes first = StreamOf(2000);
        const Sent sent = SendStream(f, first);
        EXPECT_EQ(sent.result, 0);
        // 10 bits a byte at 9600 bit/s, and little more.
        EXPECT_LT(sent.took, static_cast<Nanos>(first.size()) * 1100 * NANOS_PER_MICRO);
        const Bytes second = {'h', 'i', 0x1A};
        EXPECT_EQ(SendStream(f, second).result, 0);
        ASSERT_EQ(organiser.Store().Streams().size(), 2u);
        EXPECT_EQ(organiser.Store().Streams()[0], first);
        EXPECT_EQ(organiser.Store().Streams()[1], second);
        EXPECT_EQ(organiser.Overruns(), 0u);
        EXPECT_EQ(organiser.LineErrors(), 0u);
    }
}

// The state its user put it in decides what a transfer is; in auto, only
// the head of a PC-link run's first packet makes one packets.
TEST(VirtualOrganiser, ItsStateDecidesWhatATransferIs) {
    const Bytes packetHead = {0x01, 0x01, 0xFE, 0x03, 0x00, 'C', 'F', 'D', 0xCD, 0x00, 0x1A};
    const Bytes soh = {0x01, 'x', 'y', 'z', 0x1A};
    // Heads announcing the largest packet a PC sends (505 data bytes) and one more.
    const Bytes largestHead = {0x01, 0x01, 0xFE, 0xF9, 0x01, 'x', 0x1A};
    const Bytes longerHead = {0x01, 0x01, 0xFE, 0xFA, 0x01, 'x', 0x1A};
    const struct {
        OrganiserState state;
        Bytes sent;
        bool kept;
    } cases[] = {
        {OrganiserState::Auto, soh, true},           {OrganiserState::Auto, packetHead, false},
        {OrganiserState::Auto, largestHead, false},  {OrganiserState::Auto, longerHead, true},
        {OrganiserState::Receive, packetHead, true}, {OrganiserState::Link, {'a', 0x1A}, false},
    };
    for (const auto& c : cases) {
        MachineFixture f(MachineKind::At);
        VirtualOrganiser organiser(OrganiserSettings{"", {}, c.state});
        f.Plug(organiser);
        SendStream(f, c.sent);
        EXPECT_EQ(organiser.Store().Streams(), c.kept ? std::vector<Bytes>{c.sent} : std::vector<Bytes>{});
    }
}

// A stream cut off (a new connection, the port closing) is kept as
// incomplete and the next begins afresh, on either machine.
TEST(VirtualOrganiser, AStreamCutOffIsKeptAsIncompleteAndNotMerged) {
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        VirtualOrganiser organiser(OrganiserSettings{});
        f.Plug(organiser);
        SendStream(f, {'a', 'b', 'c'});
        organiser.EndTransfer("told");
        SendStream(f, {'d', 0x1A});
        EXPECT_EQ(organiser.Store().IncompleteStreams(), std::vector<Bytes>{Bytes({'a', 'b', 'c'})});
        EXPECT_EQ(organiser.Store().Streams(), std::vector<Bytes>{Bytes({'d', 0x1A})});
    }
}

TEST(VirtualOrganiser, ASlowOrganiserPacesTheStreamAndLosesNothing) {
    MachineFixture f(MachineKind::At);
    VirtualOrganiser organiser(OrganiserSettings{});
    f.Plug(organiser);
    organiser.SetByteTime(5 * NANOS_PER_MILLI);
    bool ctsDropped = false;
    const Bytes stream = StreamOf(1000);
    ClockStartup();
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    for (uint8_t b : stream) {
        ASSERT_EQ(LinkSendByte(b), 0);
        ctsDropped = ctsDropped || !organiser.ClearToSend();
    }
    LinkClose();
    f.machine.WaitUntil([&] { return organiser.Store().Streams().size() == 1; }, f.Now() + 10 * NANOS_PER_SECOND);
    EXPECT_TRUE(ctsDropped);
    EXPECT_EQ(organiser.Overruns(), 0u);
    ASSERT_EQ(organiser.Store().Streams().size(), 1u);
    EXPECT_EQ(organiser.Store().Streams()[0], stream);
}

TEST(VirtualOrganiser, Faults) {
    struct Case {
        const char* fault;
        int16_t result;
        Nanos shortest, longest;
        bool kept;
    };
    const Case cases[] = {
        {"no-cts", -1, 59 * NANOS_PER_SECOND, 61 * NANOS_PER_SECOND, false},
        {"cts-drop:10:3000", 0, 3 * NANOS_PER_SECOND, 5 * NANOS_PER_SECOND, true},
        {"stop-after:10", -1, 60 * NANOS_PER_SECOND, 62 * NANOS_PER_SECOND, false},
    };
    for (const Case& c : cases) {
        MachineFixture f(MachineKind::At);
        OrganiserSettings settings;
        std::string error;
        ASSERT_TRUE(ParseOrganiserFaults(c.fault, settings.faults, error)) << error;
        VirtualOrganiser organiser(settings);
        f.Plug(organiser);
        const Sent sent = SendStream(f, StreamOf(100));
        EXPECT_EQ(sent.result, c.result) << c.fault;
        EXPECT_GE(sent.took, c.shortest) << c.fault;
        EXPECT_LE(sent.took, c.longest) << c.fault;
        EXPECT_EQ(organiser.Store().Streams().size(), c.kept ? 1u : 0u) << c.fault;
    }
}

TEST(VirtualOrganiser, BytesAtAnotherRateArriveGarbled) {
    MachineFixture f(MachineKind::At);
    VirtualOrganiser organiser(OrganiserSettings{});
    f.Plug(organiser);
    SendStream(f, {'A', 'B', 'C', 0x1A}, "1N81N");
    EXPECT_GT(organiser.LineErrors(), 0u);
    EXPECT_TRUE(organiser.Store().Streams().empty() || organiser.Store().Streams()[0] != Bytes({'A', 'B', 'C', 0x1A}));
}

TEST(CaptureLine, WritesEachByteAndModemLineChangeWithItsTimeAndTheEnd) {
    MachineFixture f(MachineKind::At);
    ScriptedLine inner;
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    {
        CaptureLine capture(inner, out);
        f.Plug(capture);
        ClockStartup();
        ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
        inner.SendAt(5 * NANOS_PER_MILLI, 0x06);
        const Nanos start = f.Now();
        ASSERT_EQ(LinkSendByte(0x41), 0);
        uint8_t reply = 0;
        ASSERT_EQ(LinkReceiveByte(&reply), 0);
        EXPECT_EQ(reply, 0x06);
        LinkClose();
        EXPECT_EQ(inner.ReceivedBytes(), std::vector<uint8_t>{0x41});
        std::fflush(out);
        // The lines as they were when the tap went in, DTR and RTS raised by
        // the open, the byte out and the answer back.
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "10 PC DTR=0 RTS=0\n10 FAR CTS=1 DSR=1 DCD=1\n810 PC DTR=1 RTS=1\n%lld > 41\n5000 < 06\n",
                      static_cast<long long>(inner.Received()[0].at / NANOS_PER_MICRO));
        EXPECT_EQ(std::string(text, length), expected);
        EXPECT_GT(inner.Received()[0].at, start);
    }
    std::fflush(out);
    EXPECT_EQ(std::string(text, length).substr(length - 4), "END\n");
    std::fclose(out);
    std::free(text);
}

}  // namespace
