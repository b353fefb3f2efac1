#include <gtest/gtest.h>

#include "protocol/packet.h"
#include "protocol/packet_receive.h"
#include "protocol/replies.h"
#include "tests/protocol/protocol_harness.h"

namespace {

// A reply phase as the organiser plays it after the packet: EOT, then ENQ.
std::vector<PeerStep> ReplyPhase(const Wire& reply) { return {{{}, Packet(1, reply)}, {{ACK}, {EOT}}, {{ACK}, {ENQ}}}; }

TEST(ReplyReaders, StatusAndEndingDecideTheResult) {
    struct Case {
        const char* what;
        std::vector<PeerStep> peer;
        Wire fromPc;
        int16_t command;
        int16_t upload;
    };
    const Wire shortEnd = Packet(1, Text("COK"));
    const Case cases[] = {
        {"accepted", ReplyPhase(Text("COK")), {ACK, ACK}, 0, 0},
        {"NG", ReplyPhase(Text("CNG")), {ACK, ACK}, -1, -1},
        {"ER", ReplyPhase(Text("CER")), {ACK, ACK}, -1, 0},
        {"offsets 0 and 3 are not looked at", ReplyPhase(Text("NOKNG")), {ACK, ACK}, 0, 0},
        {"no EOT after the first ACK", {{{}, shortEnd}, {{ACK}, {ENQ}}}, {ACK}, -1, 0},
        {"no ENQ after the second ACK", {{{}, shortEnd}, {{ACK}, {EOT}}, {{ACK}, {EOT}}}, {ACK, ACK}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProtocolHarness h;
        h.Script(c.peer);
        EXPECT_EQ(ReadCommandReply(), c.command);
        EXPECT_EQ(h.TakeWire(), c.fromPc);
        h.Script(c.peer);
        EXPECT_EQ(ReadUploadReply(), c.upload);
        EXPECT_EQ(h.TakeWire(), c.fromPc);
    }
}

TEST(PacketReceive, FirstByteOtherThanSohEndsAtOnce) {
    struct Case {
        uint8_t first;
        int16_t result;
    };
    for (const Case& c : {Case{EOT, RESULT_EOT}, Case{CAN, RESULT_CAN}, Case{'X', -1}}) {
        ProtocolHarness h;
        h.PeerSends({c.first});
        packetBlock = 1;
        EXPECT_EQ(ReceivePacket(), c.result);
        EXPECT_EQ(h.TakeWire(), Wire{});
    }
}

TEST(PacketReceive, DamagedPacketIsRefusedAndItsResendTaken) {
    const Wire good = Packet(1, Text("COK"));
    Wire badComplement = good;
    badComplement[2] = 0x00;
    Wire badChecksum = good;
    badChecksum[8] ^= 0x01;
    // The rest of a packet refused early holds an SOH: only an SOH with a
    // block number and its complement behind it starts the next packet.
    Wire falseStart = Packet(1, {SOH, SOH, 0x02, SOH, 0x00});
    falseStart[2] = 0x55;
    Wire oversized = Packet(1, Wire(600, 'x'));
    for (const Wire& damaged : {badComplement, badChecksum, falseStart, oversized}) {
        ProtocolHarness h;
        h.Script({{{}, damaged}, {{NAK}, good}});
        packetBlock = 1;
        EXPECT_EQ(ReceivePacket(), 0);
        EXPECT_EQ(Wire(rxPacket, rxPacket + good.size()), good);
        EXPECT_EQ(h.TakeWire(), Wire({NAK}));
    }
}

// The largest packet the buffer holds is taken whole; one byte more is
// refused right after its length field, before its data.
TEST(PacketReceive, TheLargestLengthIsTakenAndALongerOneRefusedBeforeItsData) {
    const Wire largest = Packet(1, Wire(PACKET_DATA_MAX, 'x'));
    {
        ProtocolHarness h;
        h.Script({{{}, largest}});
        packetBlock = 1;
        EXPECT_EQ(ReceivePacket(), 0);
        EXPECT_EQ(Wire(rxPacket, rxPacket + largest.size()), largest);
        EXPECT_EQ(h.TakeWire(), Wire{});
    }
    ProtocolHarness h;
    h.Script({{{}, Packet(1, Wire(PACKET_DATA_MAX + 1, 'x'))}});
    h.Script({{{NAK}, Packet(1, Text("COK"))}});
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), 0);
    ASSERT_EQ(h.Characters().size(), 1u);
    const Nanos frame = h.fixture.line.format.FrameTime();
    EXPECT_LT(h.Characters()[0].at, 20 * frame);  // right after the length field
}

TEST(PacketReceive, RepeatedBlockIsAcknowledgedAndSkipped) {
    ProtocolHarness h;
    h.Script({{{}, Packet(0, Text("COLD"))}, {{ACK}, Packet(1, Text("CNEW"))}});
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), 0);
    EXPECT_EQ(Wire(rxPacket + 5, rxPacket + 9), Text("CNEW"));
    EXPECT_EQ(h.TakeWire(), Wire({ACK}));
}

TEST(PacketReceive, PurgeThatTakesTheNextSohLeavesThatPacketWhole) {
    ProtocolHarness h;
    h.PeerSends(Packet(0, {}) + Packet(1, Text("COK")));
    DelayMs(30);  // all of it waits in the ring
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), 0);
    EXPECT_EQ(Wire(rxPacket + 5, rxPacket + 8), Text("COK"));
}

TEST(PacketReceive, UnexpectedBlockIsCancelled) {
    ProtocolHarness h;
    h.Script({{{}, Packet(2, Text("COK"))}});
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), -1);
    EXPECT_EQ(h.TakeWire(), Wire({CAN, CAN}));
}

TEST(PacketReceive, PeerThatGivesUpIsHeard) {
    Wire bad = Packet(1, Text("COK"));
    bad[8] ^= 0x01;
    ProtocolHarness h;
    h.Script({{{}, bad}, {{NAK}, bad}, {{NAK}, bad}, {{NAK}, {CAN, CAN}}});
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), RESULT_CAN);
    EXPECT_EQ(h.TakeWire(), Wire({NAK, NAK, NAK}));
}

TEST(PacketReceive, PeerThatNeverStopsFailingIsGivenUp) {
    Wire bad = Packet(1, Text("COK"));
    bad[8] ^= 0x01;
    ProtocolHarness h;
    std::vector<PeerStep> steps{{{}, bad}};
    for (uint16_t i = 0; i < RECEIVE_ANSWERS_MAX + 2; ++i) steps.push_back({{NAK}, bad});
    h.Script(steps);
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), -1);
    EXPECT_EQ(h.TakeWire(), Wire(RECEIVE_ANSWERS_MAX, NAK) + Wire({CAN, CAN}));
}

TEST(PacketReceive, EndlessNoiseIsGivenUp) {
    Wire bad = Packet(1, Text("COK"));
    bad[8] ^= 0x01;
    ProtocolHarness h;
    h.Script({{{}, bad}, {{NAK}, Wire(RESYNC_SKIP_MAX + 10, 'x')}});
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), -1);
    EXPECT_EQ(h.TakeWire(), Wire({NAK, CAN, CAN}));
}

TEST(PacketReceive, EscDuringAWaitAborts) {
    ProtocolHarness h;
    h.PeerSends({SOH, 0x01});
    h.PressEscAt(NANOS_PER_SECOND);
    packetBlock = 1;
    EXPECT_EQ(ReceivePacket(), RESULT_ABORTED);
    EXPECT_EQ(receiveState, RX_STATE_COMPLEMENT);
}

TEST(PurgeInput, DiscardsUpToAndIncludingTheNextSoh) {
    ProtocolHarness h;
    h.PeerSends({'a', 'b', SOH, 'z'});
    DelayMs(10);
    PurgeInput();
    uint8_t byte = 0;
    EXPECT_EQ(LinkAutoReceiveByte(&byte), 0);
    EXPECT_EQ(byte, 'z');
    // On an idle line it ends by itself and leaves later bytes alone.
    PurgeInput();
    h.PeerSends({'q'});
    EXPECT_EQ(LinkAutoReceiveByte(&byte), 0);
    EXPECT_EQ(byte, 'q');
}

}  // namespace
