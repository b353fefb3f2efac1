#include <gtest/gtest.h>

#include <functional>

#include "blocklink/block_buffer.h"
#include "link/link.h"
#include "tests/blocklink/block_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct BoundaryCase {
    size_t size;
    std::vector<std::pair<uint16_t, size_t>> blocks;  // number, length
};

// A block that is just full is sent only when another byte comes, or as
// the last block.
const BoundaryCase BOUNDARIES[] = {
    {0, {{0xFFFF, 0}}},
    {1, {{0xFFFF, 1}}},
    {512, {{0xFFFF, 512}}},
    {513, {{1, 512}, {0xFFFF, 1}}},
    {1024, {{1, 512}, {0xFFFF, 512}}},
    {1025, {{1, 512}, {2, 512}, {0xFFFF, 1}}},
};

TEST(BlockBufferTest, StreamIsCutAtBlockBoundaries) {
    for (const BoundaryCase& c : BOUNDARIES) {
        SCOPED_TRACE(c.size);
        BlockRig rig(MachineKind::At);
        ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
        const Bytes data = Pattern(c.size, static_cast<uint8_t>(c.size));
        ASSERT_EQ(BlockLinkBegin(DIR_SEND), 0);
        for (size_t at = 0; at < data.size(); at += 100) {
            const int16_t piece = static_cast<int16_t>(std::min<size_t>(100, data.size() - at));
            ASSERT_EQ(BlockLinkWrite(data.data() + at, piece), 0);
        }
        ASSERT_EQ(BlockLinkEnd(), 0);
        std::vector<std::pair<uint16_t, size_t>> blocks;
        for (const PeerBlock& b : rig.peer.Blocks()) blocks.emplace_back(b.number, b.bytes.size());
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(rig.peer.ReceivedStream(), data);
        LinkClose();
    }
}

TEST(BlockBufferTest, ReadsServeHeldBytesBeforeTheNextBlock) {
    BlockRig rig(MachineKind::At);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(1000);  // block 1 of 512, block FFFFh of 488
    rig.peer.SendStream(data);
    ASSERT_EQ(BlockLinkBegin(DIR_RECEIVE), 0);
    Bytes got(1000 + 10);
    EXPECT_EQ(BlockLinkRead(got.data(), 300), 300);
    EXPECT_EQ(BlockLinkRead(got.data() + 300, 300), 300);
    EXPECT_EQ(BlockLinkRead(got.data() + 600, 500), 400) << "the data ends first";
    EXPECT_EQ(BlockLinkRead(got.data() + 1000, 10), 0);
    got.resize(1000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(BlockLinkRead(got.data(), 0), 0);
    EXPECT_EQ(blockError, 0);
    LinkClose();
}

TEST(BlockBufferTest, ReadsBlocksLongerThan512) {
    BlockRig rig(MachineKind::Pc98);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(2500);
    rig.peer.SendStream(data, 0, 1024);
    ASSERT_EQ(BlockLinkBegin(DIR_RECEIVE), 0);
    Bytes got;
    const int16_t sizes[] = {100, 700, 300, 1};
    for (size_t i = 0; got.size() < data.size(); ++i) {
        Bytes piece(static_cast<size_t>(sizes[i % 4]));
        const int16_t n = BlockLinkRead(piece.data(), sizes[i % 4]);
        ASSERT_GT(n, 0);
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(got, data);
    LinkClose();
}

struct ErrorCase {
    const char* name;
    std::function<int16_t()> operation;
    int16_t error;
    int16_t modeAfter;
};

TEST(BlockBufferTest, MisuseRecordsItsErrorAndSendsNothing) {
    uint8_t byte = 'x';
    const ErrorCase cases[] = {
        {"write with no direction", [&] { return BlockLinkWrite(&byte, 1); }, BLOCK_ERR_NO_DIRECTION, DIR_NONE},
        {"read with no direction", [&] { return BlockLinkRead(&byte, 1); }, BLOCK_ERR_NO_DIRECTION, DIR_NONE},
        {"write while receiving",
         [&] {
             BlockLinkBegin(DIR_RECEIVE);
             return BlockLinkWrite(&byte, 1);
         },
         BLOCK_ERR_WRONG_DIRECTION, DIR_RECEIVE},
        {"read while sending",
         [&] {
             BlockLinkBegin(DIR_SEND);
             return BlockLinkRead(&byte, 1);
         },
         BLOCK_ERR_WRONG_DIRECTION, DIR_SEND},
        {"direction 0",
         [&] {
             BlockLinkBegin(DIR_SEND);
             return BlockLinkBegin(0);
         },
         BLOCK_ERR_ARGUMENT, DIR_SEND},
        {"direction 3", [&] { return BlockLinkBegin(3); }, BLOCK_ERR_ARGUMENT, DIR_NONE},
        {"negative count",
         [&] {
             BlockLinkBegin(DIR_SEND);
             return BlockLinkWrite(&byte, -1);
         },
         BLOCK_ERR_ARGUMENT, DIR_SEND},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRig rig(MachineKind::At);
        ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
        EXPECT_EQ(c.operation(), -1);
        EXPECT_EQ(blockError, c.error);
        EXPECT_EQ(blockMode, c.modeAfter);
        EXPECT_EQ(BlockLinkEnd(), 0);
        rig.Settle();
        EXPECT_TRUE(rig.peer.Wire().empty()) << "after an error not even the last block is sent";
        LinkClose();
    }
}

// The full block stays under its number, and the bytes of the failed write
// are not taken.
TEST(BlockBufferTest, FailedWriteSendsTheSameBlockAgain) {
    BlockPeerFaults faults;
    faults.nakFrames = 3;
    BlockRig rig(MachineKind::At, faults);
    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    const Bytes data = Pattern(522);
    ASSERT_EQ(BlockLinkBegin(DIR_SEND), 0);
    ASSERT_EQ(BlockLinkWrite(data.data(), 512), 0);
    EXPECT_EQ(BlockLinkWrite(data.data() + 512, 10), -1);
    EXPECT_EQ(blockError, BLOCK_ERR_SEND);
    EXPECT_TRUE(rig.peer.Blocks().empty());
    EXPECT_EQ(BlockLinkWrite(data.data() + 512, 10), 0);
    ASSERT_EQ(rig.peer.Blocks().size(), 1u);
    EXPECT_EQ(rig.peer.Blocks()[0].number, 1);
    EXPECT_EQ(rig.peer.ReceivedStream(), Bytes(data.begin(), data.begin() + 512));
    LinkClose();
}

}  // namespace
