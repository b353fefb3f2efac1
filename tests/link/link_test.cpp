// The direct link on the chip models: the configuration, the clear-to-send
// wait, the receive loop with ESC, and the automatic directions.
#include <gtest/gtest.h>

#include "emulator/ins8250.h"
#include "emulator/keyboard.h"
#include "link/clock.h"
#include "link/link.h"
#include "serial/serial.h"
#include "serial/serial_state.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr ModemInputs CTS_OFF{false, true, true, false};

class LinkTest : public ::testing::Test {
protected:
    // The members are initialised ahead of this body, so the resting state is taken before
    // ClockStartup and before a test opens the link.
    explicit LinkTest(MachineKind kind = MachineKind::At) : f(kind) { ClockStartup(); }
    // Also runs after tests that closed the link themselves, so a second LinkClose must change
    // nothing.
    void TearDown() override {
        LinkClose();
        EXPECT_EQ(f.Resting(), before);
    }
    MachineFixture f;
    RestingState before = f.Resting();
};

TEST_F(LinkTest, ConfigurationsGiveTheDriverItsCodes) {
    struct Case {
        int16_t port;
        const char* config;
        uint16_t divisor;
        uint8_t lineControl;
        int16_t flow;
    };
    // The first character picks the speed: '9' gives divisor 12, which is 115200 / 12 = 9600 baud.
    // In "0E72X" the line control 0x1E means 7 data bits, 2 stop bits and even parity, and X turns
    // flow control on. Speeds such as '5' or '?' and an empty string fall back to divisor 12, and
    // a lowercase x leaves flow control off.
    const Case cases[] = {
        {1, "9N81N", 12, 0x03, 0},  {1, "0E72X", 6, 0x1E, 1},  {1, "5N81N", 12, 0x03, 0},
        {1, "8N81N", 12, 0x03, 0},  {1, "?N81N", 12, 0x03, 0}, {1, "9n81x", 12, 0x03, 0},
        {1, "3O81N", 384, 0x0B, 0}, {1, "", 12, 0x03, 0},      {2, "1N81N", 96, 0x03, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LinkOpen(LINK_DIRECT, c.port, c.config), 0) << c.config;
        // LinkOpen counts ports from 1, the machine and serialPort from 0.
        auto* uart = static_cast<Ins8250*>(f.machine.SerialPort(c.port - 1));
        EXPECT_EQ(serialPort, c.port - 1);
        EXPECT_EQ(uart->Divisor(), c.divisor) << c.config;
        EXPECT_EQ(uart->LineControl(), c.lineControl) << c.config;
        EXPECT_EQ(serialPorts[serialPort].flowControl, c.flow) << c.config;
        EXPECT_EQ(serialPorts[serialPort].bufferSize, 3072);
        EXPECT_EQ(timeoutSeconds, 2);
        LinkClose();
    }
}

TEST_F(LinkTest, ClearToSendPresentSendsWithoutDelay) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    const Nanos start = f.Now();
    EXPECT_EQ(LinkSendByte('a'), 0);
    f.machine.WaitUntil([&] { return !f.line.Received().empty(); }, f.Now() + NANOS_PER_SECOND);
    ASSERT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{'a'});
    // Two frames at 9600 baud are about 2 ms, which leaves no room for a one-second pause between
    // samples.
    EXPECT_LT(f.line.Received()[0].at - start, 2 * Format9600N81().FrameTime());
}

TEST_F(LinkTest, ClearToSendAbsentGivesUpAfterSixtySamples) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    f.line.SetInputs(CTS_OFF);
    const Nanos start = f.Now();
    EXPECT_EQ(LinkSendByte('a'), -1);
    // Sixty samples a second apart reach 60 s only if the last one is followed by its pause too;
    // without it the wait would end near 59 s. The 100 ms of slack covers delays that run slightly
    // short.
    EXPECT_GE(f.Now() - start, 59900 * NANOS_PER_MILLI);
    EXPECT_LT(f.Now() - start, 61 * NANOS_PER_SECOND);
    EXPECT_TRUE(f.line.Received().empty());
}

TEST_F(LinkTest, BytesArrivingDuringTheWaitAreDiscardedOnlyAfterReceiving) {
    // After receiving, one byte is left of three: none has come at 0 s, the failed samples at 1 s
    // and 2 s account for one discarded byte each, and at 3 s CTS is back. LinkEndDirection has
    // already run, so the choice rests on the last direction, not the current one.
    for (const auto& [direction, left] : {std::pair{DIR_RECEIVE, 1}, std::pair{DIR_SEND, 3}}) {
        ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
        LinkSetDirection(direction);
        LinkEndDirection();
        f.line.SetInputs(CTS_OFF);
        // Samples at 0, 1 and 2 s; CTS back before the one at 3 s.
        const Nanos t0 = f.Now();
        f.line.SendBytesAt(t0 + 500 * NANOS_PER_MILLI, {'x', 'y', 'z'});
        f.line.SetInputsAt(t0 + 2500 * NANOS_PER_MILLI, READY_INPUTS);
        EXPECT_EQ(LinkWaitClearToSend(), 0);
        EXPECT_EQ(SerialRxCount(serialPort), left) << direction;
        LinkClose();
    }
}

TEST_F(LinkTest, EscapeEndsAWaitAndWinsOverAWaitingByte) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    f.line.SetInputs(CTS_OFF);
    f.machine.GetKeyboard().TypeAt(f.Now() + 5 * NANOS_PER_SECOND, Keyboard::ESC);
    EXPECT_EQ(LinkSendByte('a'), RESULT_ABORTED);
    EXPECT_LT(f.Now(), 7 * NANOS_PER_SECOND);
    EXPECT_TRUE(f.line.Received().empty());

    f.line.SendAt(f.Now() + NANOS_PER_MILLI, 'b');
    // The condition is never true, so this just lets 5 ms pass, enough for the byte to arrive
    // before ESC is typed.
    f.machine.WaitUntil([] { return false; }, f.Now() + 5 * NANOS_PER_MILLI);
    f.machine.GetKeyboard().Type(Keyboard::ESC);
    uint8_t byte = 0;
    EXPECT_EQ(LinkReceiveByte(&byte), RESULT_ABORTED);
    // The abort used up the ESC but left the byte in the buffer, so a second call still gets it.
    EXPECT_EQ(LinkReceiveByte(&byte), 0);
    EXPECT_EQ(byte, 'b');
}

TEST_F(LinkTest, ReceiveWaitsWithoutLimitAndOtherKeysAreSwallowed) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    f.machine.GetKeyboard().TypeAt(10 * NANOS_PER_SECOND, 'q');
    f.line.SendBytesAt(300 * NANOS_PER_SECOND, {'1', '2'});
    uint8_t bytes[2] = {};
    // The 300 s of silence go far beyond the 2 s in timeoutSeconds, which must not end this wait.
    EXPECT_EQ(LinkReceiveBytes(bytes, 2), 0);
    EXPECT_EQ(bytes[0], '1');
    EXPECT_EQ(bytes[1], '2');
    EXPECT_GE(f.Now(), 300 * NANOS_PER_SECOND);
    EXPECT_EQ(f.machine.GetKeyboard().Pending(), 0u);
}

TEST_F(LinkTest, AFailedByteEndsARunOfBytes) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    // CTS drops for good as the first byte ends; the second was already
    // waiting for the transmitter (CTS is sampled before that wait), the
    // third fails and the fourth is never tried.
    f.line.onCharacter = [&](const LineCharacter&) { f.line.SetInputs(CTS_OFF); };
    const uint8_t data[] = {'1', '2', '3', '4'};
    EXPECT_EQ(LinkAutoSendBytes(data, 4), -1);
    EXPECT_EQ(f.line.ReceivedBytes(), (std::vector<uint8_t>{'1', '2'}));
    // An empty run succeeds even with CTS still off, as there is no byte to fail.
    EXPECT_EQ(LinkSendBytes(data, 0), 0);
}

TEST_F(LinkTest, AutomaticDirectionsEnterWhatTheyNeed) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    const uint8_t data[] = {'a'};
    LinkAutoSendBytes(data, 1);
    LinkAutoSendBytes(data, 1);
    EXPECT_EQ(linkDirection, DIR_SEND);
    f.line.SendAt(f.Now() + NANOS_PER_MILLI, 'r');
    uint8_t byte = 0;
    EXPECT_EQ(LinkAutoReceiveByte(&byte), 0);
    EXPECT_EQ(linkDirection, DIR_RECEIVE);
    f.line.SetInputs(CTS_OFF);
    // A failed automatic send also ends its direction, while lastDirection still records that it
    // was sending.
    EXPECT_EQ(LinkAutoSendByte('x'), -1);
    EXPECT_EQ(linkDirection, DIR_NONE);
    EXPECT_EQ(lastDirection, DIR_SEND);
    LinkSetDirection(DIR_RECEIVE);
    LinkEndDirection();
    LinkClose();
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    EXPECT_EQ(linkDirection, DIR_NONE);
    // The last direction outlives closing and reopening, so a wait on the new link can still
    // depend on what the old one did.
    EXPECT_EQ(lastDirection, DIR_RECEIVE);
}

class Pc98LinkTest : public LinkTest {
protected:
    Pc98LinkTest() : LinkTest(MachineKind::Pc98) {}
};

TEST_F(Pc98LinkTest, ClearToSendIsTheCsSignal) {
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    f.line.SetInputs(CTS_OFF);
    // CTS returns between the samples at 3 s and 4 s, so the byte can go out at 4 s at the
    // earliest.
    f.line.SetInputsAt(f.Now() + 3500 * NANOS_PER_MILLI, READY_INPUTS);
    EXPECT_EQ(LinkSendByte('p'), 0);
    EXPECT_GE(f.Now(), 4 * NANOS_PER_SECOND);
    f.machine.WaitUntil([&] { return !f.line.Received().empty(); }, f.Now() + NANOS_PER_SECOND);
    EXPECT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{'p'});
}

}  // namespace
