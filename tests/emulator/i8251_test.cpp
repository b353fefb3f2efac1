#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "emulator/i8251.h"

namespace {

using S = I8251;

constexpr Nanos CLOCK_9600_X16 = 6510;  // 2.4576 MHz / 16, to the ns
constexpr Nanos FRAME_8N1 = 10 * 16 * CLOCK_9600_X16;
constexpr uint8_t MODE_8N1_X16 = 0x4E;
constexpr uint8_t CMD_RUN = S::CMD_TXEN | S::CMD_DTR | S::CMD_RXE | S::CMD_RTS;  // 27h

struct Sent {
    Nanos at;
    uint8_t data;
};

// A USART on a bare clock with its line side and output pins recorded.
struct UsartBench {
    Clock clock;
    I8251 usart{clock};
    std::vector<Sent> sent;
    std::vector<bool> rxReady;
    std::vector<bool> txReady;
    std::vector<bool> txEmpty;

    UsartBench() {
        usart.onTransmit = [this](uint8_t data, const FrameFormat&) { sent.push_back({clock.Now(), data}); };
        usart.onRxReady = [this](bool level) { rxReady.push_back(level); };
        usart.onTxReady = [this](bool level) { txReady.push_back(level); };
        usart.onTxEmpty = [this](bool level) { txEmpty.push_back(level); };
        usart.SetClockPeriod(CLOCK_9600_X16);
        usart.SetModemInputs({.cts = true});
    }
    void Control(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) usart.WriteRegister(S::REG_CONTROL, b);
    }
    // The reset idiom, then a mode byte and a command.
    void Setup(uint8_t mode, uint8_t command) { Control({0x00, 0x00, 0x00, S::CMD_IR, mode, command}); }
    // A status read as the bus makes it, noting the chip's stability hint.
    uint8_t Status() {
        const uint8_t status = usart.ReadRegister(S::REG_CONTROL);
        hint = clock.TakeStableHint();
        return status;
    }
    Nanos hint = 0;
};

TEST(I8251, ResetIdiomReachesCommandModeFromAnyControlState) {
    struct Case {
        const char* state;
        std::vector<uint8_t> before;
    };
    const Case cases[] = {
        {"power-up, mode expected", {}},
        {"sync mode, two sync characters expected", {0x00}},
        {"sync mode, second sync character expected", {0x00, 0x00}},
        {"single-sync mode, sync character expected", {0x80}},
        {"command mode", {0x7A}},
        {"running", {0x7A, 0x37, 0x15}},
    };
    for (const Case& c : cases) {
        UsartBench b;
        for (uint8_t v : c.before) b.usart.WriteRegister(S::REG_CONTROL, v);
        b.Setup(MODE_8N1_X16, 0x37);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(b.usart.Mode(), MODE_8N1_X16);
        EXPECT_EQ(b.usart.Command(), CMD_RUN) << "error reset is an action, not a latched bit";
        EXPECT_EQ(b.usart.Outputs(), (ModemOutputs{.dtr = true, .rts = true}));
    }
}

TEST(I8251, ModeByteAndClockPeriodGiveTheFrameFormat) {
    struct Case {
        uint8_t mode;
        FrameFormat expected;
    };
    const Case cases[] = {
        {0x4E, {16 * CLOCK_9600_X16, 8, Parity::None, 2}}, {0x4D, {CLOCK_9600_X16, 8, Parity::None, 2}},
        {0x4F, {64 * CLOCK_9600_X16, 8, Parity::None, 2}}, {0xFA, {16 * CLOCK_9600_X16, 7, Parity::Even, 4}},
        {0x5E, {16 * CLOCK_9600_X16, 8, Parity::Odd, 2}},  {0x82, {16 * CLOCK_9600_X16, 5, Parity::None, 3}},
        {0x46, {16 * CLOCK_9600_X16, 6, Parity::None, 2}},
    };
    for (const Case& c : cases) {
        UsartBench b;
        b.Setup(c.mode, 0);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        EXPECT_EQ(b.usart.Format(), c.expected);
    }
    UsartBench b;
    b.Setup(MODE_8N1_X16, 0);
    b.usart.SetClockPeriod(2 * CLOCK_9600_X16);
    EXPECT_EQ(b.usart.Format().BitsPerSecond(), 4800u);
}

TEST(I8251, TransmitterStatusFollowsHoldingBufferAndShiftRegister) {
    UsartBench b;
    b.Setup(MODE_8N1_X16, CMD_RUN);
    EXPECT_EQ(b.Status(), S::ST_TXRDY | S::ST_TXEMPTY);
    b.clock.AdvanceTo(1000);
    b.usart.WriteRegister(S::REG_DATA, 'P');
    EXPECT_EQ(b.Status(), S::ST_TXRDY) << "the character moved into the shift register at once";
    EXPECT_EQ(b.hint, 1000 + FRAME_8N1) << "the status holds until the stop bit ends";
    b.usart.WriteRegister(S::REG_DATA, 'Q');
    EXPECT_EQ(b.Status(), 0);

    b.clock.AdvanceTo(1000 + FRAME_8N1);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].at, 1000 + FRAME_8N1);
    EXPECT_EQ(b.Status(), S::ST_TXRDY);
    b.clock.AdvanceTo(1000 + 2 * FRAME_8N1);
    ASSERT_EQ(b.sent.size(), 2u);
    EXPECT_EQ(b.sent[1].data, 'Q');
    EXPECT_EQ(b.Status(), S::ST_TXRDY | S::ST_TXEMPTY);
    EXPECT_EQ(b.hint, 0) << "an idle transmitter has no edge to vouch for";
    EXPECT_EQ(b.txReady, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(b.txEmpty, (std::vector<bool>{false, true}));
}

TEST(I8251, CtsAndTxEnableGateTheTransmitterButNotTheCharacterInFlight) {
    UsartBench b;
    b.Setup(MODE_8N1_X16, CMD_RUN);
    b.usart.SetModemInputs({.cts = false});
    b.usart.WriteRegister(S::REG_DATA, '1');
    b.clock.AdvanceTo(10 * FRAME_8N1);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(b.Status() & (S::ST_TXRDY | S::ST_TXEMPTY), 0);
    EXPECT_EQ(b.txReady, (std::vector<bool>{true, false})) << "the TxRDY pin is gated by CTS";

    b.usart.SetModemInputs({.cts = true});
    b.usart.WriteRegister(S::REG_DATA, '2');
    b.usart.SetModemInputs({.cts = false});
    b.clock.AdvanceTo(20 * FRAME_8N1);
    ASSERT_EQ(b.sent.size(), 1u) << "the shifting character completes; the next waits for CTS";
    EXPECT_EQ(b.sent[0].at, 11 * FRAME_8N1);

    b.Control({CMD_RUN & ~S::CMD_TXEN});
    b.usart.SetModemInputs({.cts = true});
    b.clock.AdvanceTo(30 * FRAME_8N1);
    EXPECT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.Status() & S::ST_TXRDY, 0) << "the status bit shows the buffer, whatever TxEN says";
    b.Control({CMD_RUN});
    b.clock.AdvanceTo(40 * FRAME_8N1);
    ASSERT_EQ(b.sent.size(), 2u);
    EXPECT_EQ(b.sent[1].data, '2');
    EXPECT_EQ(b.sent[1].at, 30 * FRAME_8N1 + FRAME_8N1);
}

TEST(I8251, ReceiverFlagsOverrunAndErrorsUntilErrorReset) {
    UsartBench b;
    b.Setup(MODE_8N1_X16, CMD_RUN & ~S::CMD_RXE);
    const FrameFormat f = b.usart.Format();
    b.usart.ReceiveCharacter('-', f);
    EXPECT_EQ(b.Status() & S::ST_RXRDY, 0) << "the receiver is off without RxE";

    b.Control({CMD_RUN});
    b.usart.ReceiveCharacter('a', f);
    EXPECT_EQ(b.Status() & (S::ST_RXRDY | S::ST_ERRORS), S::ST_RXRDY);
    EXPECT_EQ(b.usart.ReadRegister(S::REG_DATA), 'a');
    EXPECT_EQ(b.Status() & S::ST_RXRDY, 0);

    b.usart.ReceiveCharacter('b', f);
    b.usart.ReceiveCharacter('c', f);
    b.usart.ReceiveCharacter(0x00, MakeFrameFormat(4800, 8, Parity::None, 1));  // garbled: framing error
    EXPECT_EQ(b.Status() & (S::ST_OE | S::ST_FE), S::ST_OE | S::ST_FE);
    b.usart.ReadRegister(S::REG_DATA);
    EXPECT_EQ(b.Status() & S::ST_ERRORS, S::ST_OE | S::ST_FE) << "reading data or status clears no error";
    b.Control({CMD_RUN | S::CMD_ER});
    EXPECT_EQ(b.Status() & S::ST_ERRORS, 0);
    EXPECT_EQ(b.rxReady, (std::vector<bool>{true, false, true, false}));

    b.usart.ReceiveCharacter('x', b.usart.Format());
    b.usart.SetModemInputs({.cts = true, .dsr = true});
    EXPECT_EQ(b.Status() & (S::ST_DSR | S::ST_RXRDY), S::ST_DSR | S::ST_RXRDY);
    b.Control({0x00, 0x00, 0x00, S::CMD_IR});
    EXPECT_EQ(b.Status(), S::ST_DSR | S::ST_TXRDY | S::ST_TXEMPTY) << "internal reset empties the receiver";
    EXPECT_EQ(b.usart.Outputs(), ModemOutputs{});
}

TEST(I8251, ParityMismatchIsAParityError) {
    UsartBench b;
    b.Setup(0x7E, CMD_RUN);  // 8 bits, even parity; the clock is 9600 to within 0.01 %
    b.usart.ReceiveCharacter(0x01, MakeFrameFormat(9600, 8, Parity::Odd, 1));
    EXPECT_EQ(b.Status() & S::ST_ERRORS, S::ST_PE);
    EXPECT_EQ(b.usart.ReadRegister(S::REG_DATA), 0x01);
}

TEST(I8251, BreakHoldsTheLineSpacing) {
    UsartBench b;
    b.Setup(MODE_8N1_X16, CMD_RUN | S::CMD_SBRK);
    EXPECT_EQ(b.usart.Outputs(), (ModemOutputs{.dtr = true, .rts = true, .breakOn = true}));
    b.usart.WriteRegister(S::REG_DATA, 'k');
    b.clock.AdvanceTo(2 * FRAME_8N1);
    EXPECT_TRUE(b.sent.empty());
}

}  // namespace
