#include <gtest/gtest.h>

#include "blocklink/block_buffer.h"
#include "blocklink/block_frames.h"
#include "emulator/keyboard.h"
#include "link/link.h"
#include "tests/blocklink/block_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Control(uint8_t code) { return {0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x82, code}; }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

uint16_t Sum(const Bytes& bytes) {
    uint16_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
    return sum;
}

Bytes Codes(const BlockPeer& peer) {
    Bytes codes;
    for (const PeerFrame& f : peer.Frames()) {
        if (!f.data) codes.push_back(f.code);
    }
    return codes;
}

size_t DataFrames(const BlockPeer& peer) {
    size_t count = 0;
    for (const PeerFrame& f : peer.Frames()) count += f.data;
    return count;
}

BlockPeerFaults Faults(void (*set)(BlockPeerFaults&)) {
    BlockPeerFaults faults;
    set(faults);
    return faults;
}

class BlockFramesTest : public testing::TestWithParam<MachineKind> {};

TEST_P(BlockFramesTest, FullBlockAndLastBlockOnTheWire) {
    BlockRig rig(GetParam());
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(513);
    const Bytes first(data.begin(), data.begin() + 512);
    LinkSetDirection(DIR_SEND);
    ASSERT_EQ(LinkSendBytes(data.data(), static_cast<uint16_t>(data.size())), 0);
    LinkEndDirection();
    const uint16_t sum = Sum(first);
    const Bytes block1 =
        Join({{0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x81, 0x10, 0x01, 0x00, 0x01, 0x40, 0xFE, 0x00, 0x02},
              first,
              {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)}});
    ASSERT_EQ(block1.size(), 529u);
    const Bytes last = {0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x81,      0x10,      0xFF,
                        0xFF, 0x01, 0x40, 0xFE, 0x01, 0x00, data[512], data[512], 0x00};
    EXPECT_EQ(rig.peer.Wire(), Join({Control(0x05), block1, Control(0x05), last}));
    LinkClose();
}

TEST_P(BlockFramesTest, EmptyLastBlockIsSeventeenBytes) {
    BlockRig rig(GetParam());
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    LinkEndDirection();
    const Bytes empty = {0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x81, 0x10, 0xFF,
                         0xFF, 0x01, 0x40, 0xFE, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(rig.peer.Wire(), Join({Control(0x05), empty}));
    EXPECT_TRUE(rig.peer.TransferEnded());
    LinkClose();
}

TEST_P(BlockFramesTest, ReceiverAnswersEnqWithSynAndTheFrameWithAck) {
    BlockRig rig(GetParam());
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    rig.peer.SendStream({'h', 'i'}, 20 * NANOS_PER_MILLI);
    uint8_t buffer[BLOCK_BUFFER_SIZE];
    EXPECT_EQ(BlockReceiveBlock(buffer, 1), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{'h', 'i'}));
    rig.Settle();
    EXPECT_EQ(rig.peer.Wire(), Join({Control(0x16), Control(0x06)}));

    const Nanos before = rig.Now();
    EXPECT_EQ(BlockReceiveBlock(buffer, 4), 0) << "the last block has come";
    EXPECT_LT(rig.Now() - before, NANOS_PER_MILLI);
    EXPECT_EQ(rig.peer.Wire().size(), 16u);

    rig.peer.SendStream({'n', 'e', 'w'});
    EXPECT_EQ(BlockReceiveBlock(buffer, 1), 3) << "block 1 starts a new transfer";
    LinkClose();
}

TEST_P(BlockFramesTest, NakIsFollowedByATenSecondHandshake) {
    BlockPeerFaults faults;
    faults.nakFrames = 1;
    faults.silentAfter = 2;  // SYN, NAK, then nothing
    BlockRig rig(GetParam(), faults);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(10);
    EXPECT_EQ(BlockSendBlock(data.data(), 10, 1), -1);
    rig.Settle();
    const std::vector<PeerFrame>& frames = rig.peer.Frames();
    ASSERT_EQ(DataFrames(rig.peer), 1u);
    ASSERT_FALSE(frames.back().data);
    EXPECT_EQ(frames.back().code, BlockPeer::CAN);
    const Nanos dataAt = frames[1].at;
    const Nanos gaveUp = frames.back().at - dataAt;
    EXPECT_GT(gaveUp, 10 * NANOS_PER_SECOND);
    EXPECT_LT(gaveUp, 12 * NANOS_PER_SECOND);
    LinkClose();
}

TEST_P(BlockFramesTest, EscWhileEnqRepeatsAborts) {
    BlockPeerFaults faults;
    faults.silentAfter = 0;
    BlockRig rig(GetParam(), faults);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Nanos escAt = rig.Now() + 3 * NANOS_PER_SECOND;
    rig.machine().GetKeyboard().TypeAt(escAt, Keyboard::ESC);
    LinkSetDirection(DIR_SEND);
    ASSERT_EQ(LinkSendByte('x'), 0);
    EXPECT_EQ(BlockLinkEnd(), RESULT_ABORTED);
    EXPECT_EQ(blockError, RESULT_ABORTED);
    EXPECT_LT(rig.Now() - escAt, NANOS_PER_SECOND / 2);
    EXPECT_GT(Codes(rig.peer).size(), 3u);
    for (uint8_t code : Codes(rig.peer)) EXPECT_EQ(code, BlockPeer::ENQ) << "nothing but ENQ, no CAN";
    LinkClose();
}

TEST_P(BlockFramesTest, CanAnswersUseUpTheAttempts) {
    BlockPeerFaults faults;
    faults.cancel = true;
    BlockRig rig(GetParam(), faults);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    ASSERT_EQ(LinkSendByte('x'), 0);
    EXPECT_EQ(BlockLinkEnd(), -1);
    EXPECT_EQ(blockError, BLOCK_ERR_SEND);
    EXPECT_EQ(DataFrames(rig.peer), 3u);
    const size_t wire = rig.peer.Wire().size();
    EXPECT_EQ(BlockLinkEnd(), 0) << "after an error the last block is not sent";
    EXPECT_EQ(rig.peer.Wire().size(), wire);
    LinkClose();
}

TEST_P(BlockFramesTest, CorruptFrameIsRefusedThenTakenAgain) {
    BlockPeerFaults faults;
    faults.corruptFrames = 1;
    BlockRig rig(GetParam(), faults);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(100);
    rig.peer.SendStream(data);
    LinkSetDirection(DIR_RECEIVE);
    Bytes got(100);
    ASSERT_EQ(LinkReceiveBytes(got.data(), 100), 0);
    EXPECT_EQ(got, data);
    rig.Settle();
    EXPECT_EQ(Codes(rig.peer), (Bytes{BlockPeer::SYN, BlockPeer::NAK, BlockPeer::SYN, BlockPeer::ACK}));
    LinkClose();
}

TEST_P(BlockFramesTest, FrameWithTheWrongNumberIsRefused) {
    BlockRig rig(GetParam());
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    rig.peer.SendStream(Pattern(600));
    uint8_t buffer[BLOCK_BUFFER_SIZE];
    EXPECT_EQ(BlockReceiveBlock(buffer, 3), -1);
    rig.Settle();
    const Bytes refused = {BlockPeer::SYN, BlockPeer::NAK, BlockPeer::SYN,
                           BlockPeer::NAK, BlockPeer::SYN, BlockPeer::NAK};
    EXPECT_EQ(Codes(rig.peer), refused);
    LinkClose();
}

// The PC sending one block to a peer that goes wrong: an ACK lost on the
// way (the peer kept the block, so it refuses the repeats as a block it
// has) is a failed block, as three NAKs are; two NAKs are not.
TEST_P(BlockFramesTest, SendingGivesABlockThreeAttemptsWhateverTheAnswer) {
    const struct {
        const char* name;
        BlockPeerFaults faults;
        int16_t result;
        size_t dataFrames;
    } cases[] = {
        {"ACK lost", Faults([](BlockPeerFaults& f) { f.lostAcks = 1; }), -1, 3},
        {"NAK twice", Faults([](BlockPeerFaults& f) { f.nakFrames = 2; }), 0, 3},
        {"NAK three times", Faults([](BlockPeerFaults& f) { f.nakFrames = 3; }), -1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRig rig(GetParam(), c.faults);
        ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
        const Bytes data = Pattern(10);
        EXPECT_EQ(BlockSendBlock(data.data(), 10, 1), c.result);
        rig.Settle();
        EXPECT_EQ(DataFrames(rig.peer), c.dataFrames);
        EXPECT_EQ(Codes(rig.peer), Bytes(c.dataFrames, BlockPeer::ENQ)) << "an ENQ an attempt, no CAN";
        const bool kept = c.result == 0 || c.faults.lostAcks != 0;
        EXPECT_EQ(rig.peer.Blocks().size(), kept ? 1u : 0u) << "kept once, or not at all";
        EXPECT_EQ(rig.peer.ReceivedStream(), kept ? data : Bytes{});
        LinkClose();
    }
}

// The PC receiving the two blocks of a 600-byte stream from a peer that
// goes wrong: a block sent again because the PC's ACK went unheard is
// refused (it is not the block due), a frame that stops for less than 3 s
// is taken and one that stops for more than 4 s refused, and a frame
// damaged twice is taken at the third attempt but not three times.
TEST_P(BlockFramesTest, ReceivingRefusesWhatIsNotTheBlockDueWhole) {
    constexpr uint8_t SYN = BlockPeer::SYN, ACK = BlockPeer::ACK, NAK = BlockPeer::NAK, CAN = BlockPeer::CAN;
    const struct {
        const char* name;
        BlockPeerFaults faults;
        int16_t first, second;
        Bytes codes;
    } cases[] = {
        {"clean", {}, 512, 88, {SYN, ACK, SYN, ACK}},
        {"ACK unheard",
         Faults([](BlockPeerFaults& f) { f.missedAcks = 1; }),
         512,
         -1,
         {SYN, ACK, SYN, NAK, SYN, NAK, CAN}},
        {"a stop of 2.9 s",
         Faults([](BlockPeerFaults& f) { f.frameGap = 2900 * NANOS_PER_MILLI; }),
         512,
         88,
         {SYN, ACK, SYN, ACK}},
        {"a stop of 4.5 s",
         Faults([](BlockPeerFaults& f) { f.frameGap = 4500 * NANOS_PER_MILLI; }),
         -1,
         -1,
         {SYN, NAK, SYN, NAK, SYN, NAK, CAN}},
        {"damaged twice",
         Faults([](BlockPeerFaults& f) { f.corruptFrames = 2; }),
         512,
         88,
         {SYN, NAK, SYN, NAK, SYN, ACK, SYN, ACK}},
        {"damaged three times",
         Faults([](BlockPeerFaults& f) { f.corruptFrames = 3; }),
         -1,
         -1,
         {SYN, NAK, SYN, NAK, SYN, NAK, CAN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRig rig(GetParam(), c.faults);
        ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
        const Bytes stream = Pattern(600);
        rig.peer.SendStream(stream);
        uint8_t buffer[BLOCK_BUFFER_SIZE];
        EXPECT_EQ(BlockReceiveBlock(buffer, 1), c.first);
        if (c.first > 0) {
            EXPECT_EQ(Bytes(buffer, buffer + c.first), Bytes(stream.begin(), stream.begin() + 512));
        }
        EXPECT_EQ(BlockReceiveBlock(buffer, 2), c.second);
        rig.Settle();
        EXPECT_EQ(Codes(rig.peer), c.codes);
        LinkClose();
    }
}

TEST(BlockReceiverTest, SilentSenderGetsCanAfterSixMinutes) {
    BlockRig rig(MachineKind::At);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Nanos start = rig.Now();
    uint8_t buffer[BLOCK_BUFFER_SIZE];
    EXPECT_EQ(BlockReceiveBlock(buffer, 1), -1);
    rig.Settle();
    EXPECT_EQ(rig.peer.Wire(), Control(0x18));
    const Nanos waited = rig.peer.Frames().back().at - start;
    EXPECT_GT(waited, 359 * NANOS_PER_SECOND);
    EXPECT_LT(waited, 362 * NANOS_PER_SECOND);
    LinkClose();
}

INSTANTIATE_TEST_SUITE_P(BothMachines, BlockFramesTest, testing::Values(MachineKind::At, MachineKind::Pc98),
                         [](const testing::TestParamInfo<MachineKind>& info) { return KindName(info.param); });

// Two zeros among the first five bytes are enough before the sync byte.
TEST(BlockFrameHeadTest, StrayByteInThePreambleIsAccepted) {
    MachineFixture fixture(MachineKind::At);
    ScriptedLine& line = fixture.line;
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes frame = {0x00, 0x55, 0x00, 0x96, 0x81, 0x10, 0x01, 0x00, 0x01,
                         0x40, 0xFE, 0x02, 0x00, 'o',  'k',  0xDA, 0x00};
    line.onCharacter = [&](const LineCharacter& c) {
        const Bytes seen = line.ReceivedBytes();
        if (seen.size() == 8 && c.data == 0x16) line.SendBytesAt(c.at + 10 * NANOS_PER_MILLI, frame);
    };
    line.SendBytesAt(fixture.Now() + 10 * NANOS_PER_MILLI, Control(0x05));
    uint8_t buffer[BLOCK_BUFFER_SIZE];
    ASSERT_EQ(BlockReceiveBlock(buffer, 1), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{'o', 'k'}));
    SettleFor(fixture.machine, 5 * NANOS_PER_MILLI);
    EXPECT_EQ(line.ReceivedBytes(), Join({Control(0x16), Control(0x06)}));
    LinkClose();
}

}  // namespace
