#include <gtest/gtest.h>

#include <vector>

#include "emulator/ins8250.h"

namespace {

using U = Ins8250;

constexpr Nanos BIT_9600 = 104166;  // 12 * 16 / 1.8432 MHz, truncated to ns
constexpr Nanos FRAME_9600_8N1 = 10 * BIT_9600;

struct Sent {
    Nanos at;
    uint8_t data;
    FrameFormat format;
};

// A UART on a bare clock with its line side and interrupt output recorded.
struct UartBench {
    Clock clock;
    Ins8250 uart{clock};
    std::vector<Sent> sent;
    std::vector<bool> interrupts;
    std::vector<ModemOutputs> outputs;

    UartBench() {
        uart.onTransmit = [this](uint8_t data, const FrameFormat& f) { sent.push_back({clock.Now(), data, f}); };
        uart.onInterrupt = [this](bool level) { interrupts.push_back(level); };
        uart.onModemOutputs = [this](const ModemOutputs& o) { outputs.push_back(o); };
    }
    void Program(uint16_t divisor, uint8_t lcr) {
        uart.WriteRegister(U::REG_LCR, U::LCR_DLAB);
        uart.WriteRegister(U::REG_DATA, static_cast<uint8_t>(divisor));
        uart.WriteRegister(U::REG_IER, static_cast<uint8_t>(divisor >> 8));
        uart.WriteRegister(U::REG_LCR, lcr);
    }
    bool InterruptLevel() const { return !interrupts.empty() && interrupts.back(); }
};

TEST(Ins8250, DivisorLatchAndLineControlGiveTheFrameFormat) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        FrameFormat expected;
    };
    const Case cases[] = {
        {12, 0x03, {BIT_9600, 8, Parity::None, 2}},
        {0x0417, 0x03, {9088541, 8, Parity::None, 2}},  // 110 bit/s: both latch bytes
        {1, 0x1A, {8680, 7, Parity::Even, 2}},
        {6, 0x0B, {52083, 8, Parity::Odd, 2}},
        {12, 0x2B, {BIT_9600, 8, Parity::Mark, 2}},
        {12, 0x3B, {BIT_9600, 8, Parity::Space, 2}},
        {12, 0x07, {BIT_9600, 8, Parity::None, 4}},
        {12, 0x04, {BIT_9600, 5, Parity::None, 3}},
        {12, 0x05, {BIT_9600, 6, Parity::None, 4}},
        {0, 0x03, {0, 8, Parity::None, 2}},
    };
    for (const Case& c : cases) {
        UartBench b;
        b.uart.WriteRegister(U::REG_IER, 0x05);
        b.Program(c.divisor, c.lcr);
        SCOPED_TRACE(testing::Message() << "divisor " << c.divisor << " lcr " << int(c.lcr));
        EXPECT_EQ(b.uart.Divisor(), c.divisor);
        EXPECT_EQ(b.uart.InterruptEnable(), 0x05) << "the latch high byte shares offset 1 with IER";
        EXPECT_EQ(b.uart.Format(), c.expected);
    }
}

TEST(Ins8250, DlabSelectsTheLatchAtOffsetsZeroAndOne) {
    UartBench b;
    b.uart.ReceiveCharacter('r', MakeFrameFormat(0, 8, Parity::None, 1));
    b.uart.WriteRegister(U::REG_IER, U::IER_RDA);
    b.Program(0x1234, U::LCR_DLAB | 0x03);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_DATA), 0x34);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IER), 0x12);
    EXPECT_NE(b.uart.LineStatus() & U::LSR_DR, 0) << "a latch read must not consume the received byte";
    b.uart.WriteRegister(U::REG_LCR, 0x03);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IER), U::IER_RDA);
    b.uart.WriteRegister(U::REG_SCR, 0xA5);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_SCR), 0xA5);
}

TEST(Ins8250, ThreSetsAtOnceAndTemtClearsForOneCharacterTime) {
    UartBench b;
    b.Program(12, 0x03);
    b.clock.AdvanceTo(5000);
    b.uart.WriteRegister(U::REG_DATA, 'A');
    EXPECT_EQ(b.uart.ReadRegister(U::REG_LSR) & (U::LSR_THRE | U::LSR_TEMT), U::LSR_THRE);
    EXPECT_EQ(b.clock.TakeStableHint(), 5000 + FRAME_9600_8N1) << "LSR holds until the stop bit ends";

    b.clock.AdvanceTo(5000 + FRAME_9600_8N1 - 1);
    EXPECT_EQ(b.uart.LineStatus() & U::LSR_TEMT, 0);
    EXPECT_TRUE(b.sent.empty());

    b.clock.AdvanceTo(5000 + FRAME_9600_8N1);
    EXPECT_EQ(b.uart.LineStatus() & (U::LSR_THRE | U::LSR_TEMT), U::LSR_THRE | U::LSR_TEMT);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].at, 5000 + FRAME_9600_8N1);
    EXPECT_EQ(b.sent[0].data, 'A');
    EXPECT_EQ(b.sent[0].format, MakeFrameFormat(9600, 8, Parity::None, 1));
    b.uart.ReadRegister(U::REG_LSR);
    EXPECT_EQ(b.clock.TakeStableHint(), 0) << "an idle transmitter has no edge to vouch for";
}

TEST(Ins8250, BackToBackCharactersFollowEachOtherWithoutGap) {
    UartBench b;
    b.Program(12, 0x1A);  // 7E1: ten bits a character
    b.uart.WriteRegister(U::REG_DATA, 0xC1);
    b.uart.WriteRegister(U::REG_DATA, 'B');
    EXPECT_EQ(b.uart.LineStatus() & (U::LSR_THRE | U::LSR_TEMT), 0);
    b.clock.AdvanceTo(FRAME_9600_8N1);
    EXPECT_EQ(b.uart.LineStatus() & (U::LSR_THRE | U::LSR_TEMT), U::LSR_THRE);
    b.uart.WriteRegister(U::REG_DATA, 'C');
    b.clock.AdvanceTo(10 * FRAME_9600_8N1);
    ASSERT_EQ(b.sent.size(), 3u);
    EXPECT_EQ(b.sent[0].data, 0x41) << "seven data bits leave the eighth behind";
    EXPECT_EQ(b.sent[1].at, 2 * FRAME_9600_8N1);
    EXPECT_EQ(b.sent[2].at, 3 * FRAME_9600_8N1);
    EXPECT_EQ(b.sent[2].data, 'C');
}

TEST(Ins8250, ReceiveSetsDrAndAnUnreadCharacterIsOverrun) {
    UartBench b;
    b.Program(12, 0x03);
    const FrameFormat f = b.uart.Format();
    b.uart.ReceiveCharacter('a', f);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_LSR) & (U::LSR_DR | U::LSR_ERRORS), U::LSR_DR);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_DATA), 'a');
    EXPECT_EQ(b.uart.LineStatus() & U::LSR_DR, 0);

    b.uart.ReceiveCharacter('b', f);
    b.uart.ReceiveCharacter('c', f);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_LSR) & (U::LSR_DR | U::LSR_OE), U::LSR_DR | U::LSR_OE);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_LSR) & U::LSR_OE, 0) << "an LSR read clears OE";
    EXPECT_EQ(b.uart.ReadRegister(U::REG_DATA), 'c');
    b.uart.ReadRegister(U::REG_LSR);
    EXPECT_EQ(b.clock.TakeStableHint(), 0) << "only the line can change DR";
}

TEST(Ins8250, MismatchedSenderIsSampledAsTheReceiverSeesIt) {
    struct Case {
        FrameFormat sent;
        uint8_t data;
        uint8_t expectedData;
        uint8_t expectedErrors;
    };
    const Case cases[] = {
        {MakeFrameFormat(9600, 8, Parity::None, 1), 0x5A, 0x5A, 0},
        // Twice as fast: the receiver's samples land on every other bit, then on idle mark.
        {MakeFrameFormat(19200, 8, Parity::None, 1), 0x00, 0xF8, 0},
        // Half as fast: the stop-bit sample falls inside the sender's data.
        {MakeFrameFormat(4800, 8, Parity::None, 1), 0x00, 0x00, U::LSR_FE},
        {MakeFrameFormat(9600, 8, Parity::Odd, 1), 0x01, 0x01, U::LSR_PE},
    };
    for (const Case& c : cases) {
        UartBench b;
        b.Program(12, c.sent.parity == Parity::None ? 0x03 : 0x1B);
        b.uart.ReceiveCharacter(c.data, c.sent);
        SCOPED_TRACE(testing::Message() << "sent at " << c.sent.BitsPerSecond());
        EXPECT_EQ(b.uart.ReadRegister(U::REG_LSR) & U::LSR_ERRORS, c.expectedErrors);
        EXPECT_EQ(b.uart.ReadRegister(U::REG_DATA), c.expectedData);
    }
}

TEST(Ins8250, InterruptIdentificationFollowsPriorityAndEachSourceClearsItsOwnWay) {
    UartBench b;
    b.Program(12, 0x03);
    b.uart.WriteRegister(U::REG_MCR, U::MCR_OUT2);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_NONE);
    b.uart.WriteRegister(U::REG_IER, U::IER_MASK);                             // enabling THRE with THR empty raises it
    b.uart.ReceiveCharacter(0x00, MakeFrameFormat(4800, 8, Parity::None, 1));  // framing error
    b.uart.SetModemInputs({.cts = true});
    EXPECT_TRUE(b.InterruptLevel());

    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_RLS);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_RLS) << "reading IIR does not clear line status";
    b.uart.ReadRegister(U::REG_LSR);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_RDA);
    b.uart.ReadRegister(U::REG_DATA);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_THRE);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_MS) << "the IIR read that reported THRE cleared it";
    b.uart.ReadRegister(U::REG_MSR);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_IIR), U::IIR_NONE);
    EXPECT_FALSE(b.InterruptLevel());
}

TEST(Ins8250, ThreInterruptClearsOnThrWriteAndReturnsWhenTheHoldingRegisterEmpties) {
    UartBench b;
    b.Program(12, 0x03);
    b.uart.WriteRegister(U::REG_MCR, U::MCR_OUT2);
    b.uart.WriteRegister(U::REG_IER, U::IER_THRE);
    b.uart.WriteRegister(U::REG_DATA, '1');  // straight into the shift register: THR empty again
    EXPECT_EQ(b.uart.InterruptIdentification(), U::IIR_THRE);
    b.uart.WriteRegister(U::REG_DATA, '2');
    EXPECT_EQ(b.uart.InterruptIdentification(), U::IIR_NONE);
    EXPECT_FALSE(b.InterruptLevel());
    b.clock.AdvanceTo(FRAME_9600_8N1);
    EXPECT_EQ(b.uart.InterruptIdentification(), U::IIR_THRE);
    EXPECT_TRUE(b.InterruptLevel());
}

TEST(Ins8250, ModemStatusDeltasLatchUntilRead) {
    UartBench b;
    b.uart.SetModemInputs({.cts = true, .dsr = true});
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR), U::MSR_CTS | U::MSR_DSR | U::MSR_DCTS | U::MSR_DDSR);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR), U::MSR_CTS | U::MSR_DSR);

    b.uart.SetModemInputs({.cts = true, .dsr = true, .ri = true});
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR), U::MSR_CTS | U::MSR_DSR | U::MSR_RI)
        << "RI's leading edge sets no delta";
    b.uart.SetModemInputs({.cts = false, .dsr = true, .dcd = true});
    b.uart.SetModemInputs({.cts = true, .dsr = true, .dcd = true});
    const uint8_t expected = U::MSR_CTS | U::MSR_DSR | U::MSR_DCD | U::MSR_DCTS | U::MSR_TERI | U::MSR_DDCD;
    EXPECT_EQ(b.uart.ModemStatus(), expected);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR), expected) << "the view has no side effect";
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR) & U::MSR_DELTAS, 0);
}

TEST(Ins8250, LoopbackTurnsTheChipOnItselfAndOffTheLine) {
    UartBench b;
    b.Program(12, 0x03);
    b.uart.WriteRegister(U::REG_MCR, U::MCR_DTR | U::MCR_RTS);
    ASSERT_EQ(b.outputs.size(), 1u);
    EXPECT_EQ(b.outputs[0], (ModemOutputs{.dtr = true, .rts = true}));
    b.uart.ReadRegister(U::REG_MSR);

    b.uart.WriteRegister(U::REG_MCR, U::MCR_LOOP | U::MCR_RTS | U::MCR_OUT1 | U::MCR_OUT2);
    EXPECT_EQ(b.uart.Outputs(), ModemOutputs{});
    EXPECT_EQ(b.outputs.back(), ModemOutputs{});
    EXPECT_EQ(b.uart.ReadRegister(U::REG_MSR), U::MSR_CTS | U::MSR_RI | U::MSR_DCD | U::MSR_DCTS | U::MSR_DDCD);
    b.uart.SetModemInputs({.cts = false, .dsr = true});
    EXPECT_EQ(b.uart.ModemStatus(), U::MSR_CTS | U::MSR_RI | U::MSR_DCD) << "line inputs are disconnected";

    b.uart.ReceiveCharacter('x', b.uart.Format());
    EXPECT_EQ(b.uart.LineStatus() & U::LSR_DR, 0) << "the line's characters are disconnected";
    b.uart.WriteRegister(U::REG_DATA, 'L');
    b.clock.AdvanceTo(FRAME_9600_8N1);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(b.uart.LineStatus() & (U::LSR_DR | U::LSR_TEMT), U::LSR_DR | U::LSR_TEMT);
    EXPECT_EQ(b.uart.ReadRegister(U::REG_DATA), 'L');

    b.uart.WriteRegister(U::REG_MCR, U::MCR_DTR | U::MCR_RTS);
    EXPECT_EQ(b.uart.ModemStatus(), U::MSR_DSR | U::MSR_DCTS | U::MSR_DDSR | U::MSR_TERI | U::MSR_DDCD)
        << "back on the line's inputs";
    EXPECT_EQ(b.outputs.back(), (ModemOutputs{.dtr = true, .rts = true}));
}

TEST(Ins8250, Out2GatesTheInterruptOutput) {
    UartBench b;
    b.Program(12, 0x03);
    b.uart.WriteRegister(U::REG_IER, U::IER_RDA);
    b.uart.ReceiveCharacter('z', b.uart.Format());
    EXPECT_EQ(b.uart.InterruptIdentification(), U::IIR_RDA);
    EXPECT_TRUE(b.interrupts.empty());
    b.uart.WriteRegister(U::REG_MCR, U::MCR_OUT2);
    EXPECT_EQ(b.interrupts, std::vector<bool>{true});
    b.uart.WriteRegister(U::REG_MCR, U::MCR_OUT2 | U::MCR_LOOP);
    EXPECT_EQ(b.interrupts, (std::vector<bool>{true, false})) << "loopback forces the OUT2 pin inactive";
    b.uart.WriteRegister(U::REG_MCR, U::MCR_OUT2);
    b.uart.WriteRegister(U::REG_MCR, 0);
    EXPECT_EQ(b.interrupts, (std::vector<bool>{true, false, true, false}));
}

TEST(Ins8250, BreakHoldsTheLineSpacing) {
    UartBench b;
    b.Program(12, 0x03);
    b.uart.WriteRegister(U::REG_LCR, U::LCR_BREAK | 0x03);
    EXPECT_EQ(b.outputs.back(), ModemOutputs{.breakOn = true});
    b.uart.WriteRegister(U::REG_DATA, 0x00);
    b.clock.AdvanceTo(FRAME_9600_8N1);
    EXPECT_TRUE(b.sent.empty());
    b.uart.WriteRegister(U::REG_LCR, 0x03);
    EXPECT_EQ(b.outputs.back(), ModemOutputs{});
}

TEST(Ins8250, ACharacterWaitsForADivisor) {
    UartBench b;
    b.uart.WriteRegister(U::REG_LCR, 0x03);
    b.uart.WriteRegister(U::REG_DATA, 'w');
    b.clock.AdvanceTo(NANOS_PER_SECOND);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(b.uart.LineStatus() & U::LSR_TEMT, 0);
    b.uart.WriteRegister(U::REG_LCR, U::LCR_DLAB | 0x03);
    b.uart.WriteRegister(U::REG_DATA, 12);
    b.uart.WriteRegister(U::REG_LCR, 0x03);
    b.clock.AdvanceTo(2 * NANOS_PER_SECOND);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].at, NANOS_PER_SECOND + FRAME_9600_8N1);
}

}  // namespace
