// The block link on a real line (TCP in the nullmodem framing) at the rates
// its port offers, against the block peer on the far side of the socket:
// a faster line moves at the wire's speed, not at the pace of 9600 bit/s.
#include <gtest/gtest.h>

#include <string>

#include "tests/blocklink/block_rig.h"
#include "tests/support/block_rate_run.h"

namespace {

class LineRatesTest : public testing::TestWithParam<MachineKind> {};

// A 38400 bit/s transfer against a 9600 bit/s one in the same run: four
// times the line's bytes a second, less the peer's answers (at least 2.5
// times; at 9600 bit/s's pace it would be 1.5).
constexpr double FAST_OVER_SLOW = 2.5;
constexpr size_t TRANSFER_BYTES = 3 * 1024;

TEST_P(LineRatesTest, ABlockTransferAt38400MovesAtTheWiresSpeed) {
    const BlockRateRun slow = SendBlocksOverTcp(GetParam(), '9', 9600, TRANSFER_BYTES);
    const BlockRateRun fast = SendBlocksOverTcp(GetParam(), '3', 38400, TRANSFER_BYTES);
    EXPECT_TRUE(slow.delivered);
    EXPECT_TRUE(fast.delivered);
    EXPECT_GE(fast.bytesPerSecond, slow.bytesPerSecond * FAST_OVER_SLOW)
        << "9600 bit/s: " << slow.bytesPerSecond << " B/s, 38400 bit/s: " << fast.bytesPerSecond << " B/s";
}

INSTANTIATE_TEST_SUITE_P(Machines, LineRatesTest, testing::Values(MachineKind::At, MachineKind::Pc98),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace
