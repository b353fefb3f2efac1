#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "blocklink/block_port.h"
#include "link/control_bytes.h"
#include "platform/platform.h"
#include "tests/blocklink/block_rig.h"

namespace {

constexpr Nanos MS = NANOS_PER_MILLI;

class PortFlowTest : public testing::TestWithParam<MachineKind> {
protected:
    void SetUp() override { fixture = std::make_unique<MachineFixture>(GetParam()); }

    ScriptedLine& line() { return fixture->line; }
    Nanos Now() { return fixture->Now(); }
    Nanos Frame() { return line().format.FrameTime(); }
    void Settle(Nanos duration) { SettleFor(fixture->machine, duration); }
    void Arrive(const std::vector<uint8_t>& bytes) {
        line().SendBytesAt(Now() + Frame(), bytes);
        Settle(Frame() * static_cast<Nanos>(bytes.size() + 1));
    }
    size_t CountOnWire(uint8_t value) {
        const std::vector<uint8_t> wire = line().ReceivedBytes();
        return static_cast<size_t>(std::count(wire.begin(), wire.end(), value));
    }
    std::string Drain() {
        std::string taken;
        uint8_t b = 0;
        while (BlockPortTryGetByte(&b) == 0) taken.push_back(static_cast<char>(b));
        return taken;
    }

    std::unique_ptr<MachineFixture> fixture;
};

std::vector<uint8_t> Letters(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
    return bytes;
}

TEST_P(PortFlowTest, XoffAbove2048AndXonBelow1024) {
    ASSERT_EQ(BlockPortOpen("9N81X"), 0);
    Arrive(Letters(2048));
    ASSERT_EQ(BlockPortGetByte(nullptr), 'a');
    Arrive(Letters(2));
    size_t waiting = 2049;
    for (int i = 0; i < 3; ++i) BlockPortPeek();
    Settle(3 * Frame());
    EXPECT_EQ(CountOnWire(XOFF), 0u) << "a look gives the flow control no turn";

    ASSERT_NE(BlockPortGetByte(nullptr), -1);
    --waiting;
    Settle(3 * Frame());
    EXPECT_EQ(line().ReceivedBytes(), (std::vector<uint8_t>{XOFF, XOFF}));

    size_t waitingAtXon = 0;
    while (waiting > 0) {
        const size_t before = waiting;
        ASSERT_NE(BlockPortGetByte(nullptr), -1);
        --waiting;
        if (waitingAtXon == 0 && CountOnWire(XON) > 0) waitingAtXon = before;
    }
    Settle(3 * Frame());
    EXPECT_EQ(waitingAtXon, 1023u);
    EXPECT_EQ(line().ReceivedBytes(), (std::vector<uint8_t>{XOFF, XOFF, XON, XON}));
    EXPECT_EQ(BlockPortGetByte(nullptr), -1);
    BlockPortClose();
}

TEST_P(PortFlowTest, RtsDropsAbove2688AndRisesBelow1024) {
    ASSERT_EQ(BlockPortOpen("9N81H"), 0);
    SerialLineSide& port = *line().Port();
    Arrive(Letters(2688));
    EXPECT_TRUE(port.Outputs().rts);
    Arrive(Letters(1));
    EXPECT_FALSE(port.Outputs().rts);

    size_t waiting = 2689;
    size_t waitingAtRise = 0;
    while (waiting > 0) {
        const size_t before = waiting;
        ASSERT_NE(BlockPortGetByte(nullptr), -1);
        --waiting;
        if (waitingAtRise == 0 && port.Outputs().rts) waitingAtRise = before;
    }
    EXPECT_EQ(waitingAtRise, 1023u);
    BlockPortClose();
}

struct FlowBytesCase {
    const char* config;
    std::string kept;
};

TEST_P(PortFlowTest, FlowBytesAreDataUnlessXonXoff) {
    const FlowBytesCase cases[] = {
        {"9N81X", std::string("a\xFF"
                              "b")},
        {"9N81N", std::string("a\x11\x13\xFF"
                              "b")},
        {"9N81H", std::string("a\x11\x13\xFF"
                              "b")},
    };
    for (const FlowBytesCase& c : cases) {
        SCOPED_TRACE(c.config);
        ASSERT_EQ(BlockPortOpen(c.config), 0);
        Arrive({'a', XON, XOFF, 0xFF, 'b'});
        std::string taken;
        uint8_t out = 0;
        for (int16_t b; (b = BlockPortGetByte(&out)) != -1;) {
            EXPECT_EQ(b, out);
            taken.push_back(static_cast<char>(b));
        }
        EXPECT_EQ(taken, c.kept);
        out = 0x5A;
        EXPECT_EQ(BlockPortTryGetByte(&out), -1);
        EXPECT_EQ(out, 0x5A);
    }
    BlockPortClose();
}

TEST_P(PortFlowTest, XoffHoldsSendingUntilThePeerSendsAgain) {
    ASSERT_EQ(BlockPortOpen("9N81X"), 0);
    Arrive({XOFF});
    const Nanos start = Now();
    EXPECT_EQ(BlockPortPutByte('A'), -1);
    EXPECT_GT(Now() - start, 5 * NANOS_PER_SECOND) << "65535 pauses";
    Settle(3 * Frame());
    EXPECT_TRUE(line().Received().empty());

    const Nanos resume = Now() + 500 * MS;
    line().SendAt(resume, 'z');
    EXPECT_EQ(BlockPortPutByte('B'), 0);
    Settle(3 * Frame());
    ASSERT_EQ(line().ReceivedBytes(), (std::vector<uint8_t>{'B'}));
    EXPECT_GT(line().Received()[0].at, resume);
    EXPECT_EQ(Drain(), "z");
    BlockPortClose();
}

TEST_P(PortFlowTest, ClearToSendHoldsSendingWithRtsCts) {
    ASSERT_EQ(BlockPortOpen("9N81H"), 0);
    line().SetInputs(ModemInputs{false, true, true, false});
    EXPECT_EQ(BlockPortPutByte('A'), -1);
    const Nanos raise = Now() + 500 * MS;
    line().SetInputsAt(raise, READY_INPUTS);
    EXPECT_EQ(BlockPortPutByte('B'), 0);
    Settle(3 * Frame());
    ASSERT_EQ(line().ReceivedBytes(), (std::vector<uint8_t>{'B'}));
    EXPECT_GT(line().Received()[0].at, raise);
    BlockPortClose();
}

// Each byte waits for the one before to leave the transmitter completely.
TEST_P(PortFlowTest, SendingWaitsForAnEmptyTransmitter) {
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(BlockPortPutByte(static_cast<uint8_t>('0' + i)), 0);
        EXPECT_EQ(line().Received().size(), i);
    }
    BlockPortClose();
}

// The echo of each byte is complete a quarter of a frame after the byte.
TEST_P(PortFlowTest, EchoDiscardEmptiesTheRingAfterEachByte) {
    line().onCharacter = [this](const LineCharacter& c) { line().SendAt(c.at + Frame() / 4, c.data); };
    BlockPortSetEchoDiscard(1);
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    for (char ch : std::string("HELLO")) {
        ASSERT_EQ(BlockPortPutByte(static_cast<uint8_t>(ch)), 0);
        EXPECT_EQ(BlockPortPeek(), -1);
    }
    Settle(3 * Frame());
    const std::string later = Drain();
    EXPECT_FALSE(later.empty()) << "echoes that come later stay";
    EXPECT_EQ(later.back(), 'O');

    BlockPortSetEchoDiscard(0);
    for (char ch : std::string("HELLO")) ASSERT_EQ(BlockPortPutByte(static_cast<uint8_t>(ch)), 0);
    Settle(3 * Frame());
    EXPECT_EQ(Drain(), "HELLO");
    BlockPortClose();
}

TEST_P(PortFlowTest, OverrunEmptiesTheRingOnTheNextRead) {
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    Arrive({'a', 'b'});
    DisableInterrupts();
    Arrive({'x', 'y'});
    EnableInterrupts();
    EXPECT_EQ(BlockPortPeek(), -1);
    EXPECT_EQ(BlockPortPeek(), -1) << "the waiting bytes are gone";
    Arrive({'c'});
    EXPECT_EQ(Drain(), "c");
    EXPECT_TRUE(Is9600N81(line().Port()->Format()));
    BlockPortClose();
}

TEST_P(PortFlowTest, OverrunBeforeSendingKeepsTheRing) {
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    Arrive({'a', 'b'});
    DisableInterrupts();
    Arrive({'x', 'y'});
    EnableInterrupts();
    EXPECT_EQ(BlockPortPutByte('z'), 0);
    Settle(2 * Frame());
    EXPECT_EQ(line().ReceivedBytes(), (std::vector<uint8_t>{'z'}));
    EXPECT_EQ(Drain(), "ab");
    BlockPortClose();
}

// Only the PC/AT driver counts a framing error as a line error; the PC-98
// driver keeps the garbled byte.
TEST_P(PortFlowTest, FramingErrorCountsOnlyOnThePcAt) {
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    Arrive({'a'});
    line().SendAt(Now() + 2 * Frame(), 0x00, MakeFrameFormat(4800, 8, Parity::None, 1));
    Settle(4 * Frame());
    if (GetParam() == MachineKind::At) {
        EXPECT_EQ(BlockPortPeek(), -1);
        EXPECT_EQ(Drain(), "");
    } else {
        EXPECT_EQ(Drain().size(), 2u);
    }
    BlockPortClose();
}

// A byte that finds the ring full is lost and counts as a line error.
TEST_P(PortFlowTest, ByteBeyondAFullRingIsALineError) {
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    Arrive(Letters(3072));
    EXPECT_EQ(BlockPortPeek(), 'a');
    Arrive({'!'});
    EXPECT_EQ(BlockPortPeek(), -1);
    EXPECT_EQ(BlockPortPeek(), -1);
    Arrive({'k'});
    EXPECT_EQ(Drain(), "k");
    BlockPortClose();
}

INSTANTIATE_TEST_SUITE_P(BothMachines, PortFlowTest, testing::Values(MachineKind::At, MachineKind::Pc98),
                         [](const testing::TestParamInfo<MachineKind>& info) { return KindName(info.param); });

}  // namespace
