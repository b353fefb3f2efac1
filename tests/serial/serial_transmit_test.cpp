// Sending with CTS and DSR, the driver's time-out on the virtual clock.
#include <gtest/gtest.h>

#include "serial/serial.h"
#include "serial/serial_state.h"
#include "tests/support/machine_fixture.h"

namespace {

// The first two fields are CTS and DSR, and the status test below shows the last to be the ring
// indicator. With CTS off alone the driver waits; with DSR off too it gives up at once.
constexpr ModemInputs CTS_OFF{false, true, true, false};
constexpr ModemInputs CTS_AND_DSR_OFF{false, false, true, false};

struct TimeoutCase {
    const char* name;
    MachineKind kind;
    CivilTime start;
    // Bounds in virtual time for a single call. They are wide because the wait is counted in whole
    // ticks or retrace changes, starting partway through one.
    Nanos shortest, longest;
};

// With 2 seconds the PC/AT gives up after 54 ticks (about 2.97 s), also when
// the tick count's low 16 bits wrap on the way (at 00:59:59.5); the PC-98
// after 180 changes of the retrace bit.
const TimeoutCase TIMEOUTS[] = {
    {"at", MachineKind::At, {2026, 12, 20, 10, 0, 0}, 2900 * NANOS_PER_MILLI, 3100 * NANOS_PER_MILLI},
    {"at-wrap", MachineKind::At, {2026, 12, 20, 0, 59, 58}, 2900 * NANOS_PER_MILLI, 3100 * NANOS_PER_MILLI},
    {"pc98", MachineKind::Pc98, {2026, 12, 20, 10, 0, 0}, 1400 * NANOS_PER_MILLI, 3100 * NANOS_PER_MILLI},
};

TEST(SerialTransmit, PutAndGetGiveUpAfterTheTimeout) {
    for (const TimeoutCase& c : TIMEOUTS) {
        MachineConfig config = ConfigOf(c.kind);
        // The start time sets the tick count. 65536 ticks at about 18.2 a second is just under an
        // hour, so a wait begun at 00:59:58 passes the wrap after about 1.5 s.
        config.startTime = c.start;
        MachineFixture f(config);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        SerialSetTimeout(2);
        f.line.SetInputs(CTS_OFF);
        Nanos start = f.Now();
        EXPECT_EQ(SerialPutByte(0, 'x'), -1) << c.name;
        EXPECT_GE(f.Now() - start, c.shortest) << c.name;
        EXPECT_LE(f.Now() - start, c.longest) << c.name;
        // The clock is restarted because each call has the whole time-out to itself. CTS is still
        // off, but it has no part in receiving: the second wait fails because no byte comes.
        start = f.Now();
        EXPECT_EQ(SerialGetByte(0), -1) << c.name;
        EXPECT_GE(f.Now() - start, c.shortest) << c.name;
        EXPECT_LE(f.Now() - start, c.longest) << c.name;
        SerialClose(0);
        EXPECT_TRUE(f.line.Received().empty());
    }
}

TEST(SerialTransmit, DsrOffGivesUpAtOnceAndCtsOnSendsAtOnce) {
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        SerialSetTimeout(2);
        f.line.SetInputs(CTS_AND_DSR_OFF);
        Nanos start = f.Now();
        EXPECT_EQ(SerialPutByte(0, 'x'), -1);
        // A missing DSR is not waited for, although the time-out is 2 seconds.
        EXPECT_LT(f.Now() - start, NANOS_PER_MILLI);
        f.line.SetInputs(READY_INPUTS);
        start = f.Now();
        EXPECT_EQ(SerialPutByte(0, 'y'), 0);
        // SerialPutByte returns before the character has crossed the line, so the test waits for
        // the line to record it.
        f.machine.WaitUntil([&] { return !f.line.Received().empty(); }, f.Now() + NANOS_PER_SECOND);
        ASSERT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{'y'});
        EXPECT_NEAR(f.line.Received()[0].format.BitsPerSecond(), 9600, 10);
        // One frame of ten bits at 9600 bit/s lasts about 1.04 ms. Allowing two leaves less than a
        // frame of delay before sending starts.
        EXPECT_LT(f.line.Received()[0].at - start, 2 * Format9600N81().FrameTime());
        SerialClose(0);
    }
}

TEST(SerialTransmit, WithoutATimeoutPutWaitsForCtsAndGetForAByte) {
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        SerialSetTimeout(0);
        f.line.SetInputs(CTS_OFF);
        // Both events are scheduled beforehand because the calls below block. Virtual time moves
        // on inside them until the event they wait for happens, which a time-out of 0 lets them do
        // without limit.
        f.line.SetInputsAt(f.Now() + 10 * NANOS_PER_SECOND, READY_INPUTS);
        f.line.SendAt(f.Now() + 20 * NANOS_PER_SECOND, 'r');
        EXPECT_EQ(SerialPutByte(0, 's'), 0);
        EXPECT_GE(f.Now(), 10 * NANOS_PER_SECOND);
        EXPECT_EQ(SerialGetByte(0), 'r');
        EXPECT_GE(f.Now(), 20 * NANOS_PER_SECOND);
        SerialClose(0);
    }
}

// The setting is a global that outlives a test, and this one leaves it at 300. Tests that depend
// on the length of a wait therefore set their own.
TEST(SerialTransmit, TheTimeoutIsAtMostFiveMinutes) {
    SerialSetTimeout(300);
    EXPECT_EQ(timeoutSeconds, 300);
    SerialSetTimeout(301);
    EXPECT_EQ(timeoutSeconds, 300);
}

TEST(SerialTransmit, StatusWordReportsTheModemLines) {
    struct Case {
        MachineKind kind;
        ModemInputs inputs;
        int16_t mask, expected;
    };
    // The PC/AT word has CTS, DSR, ring and DCD in bits 4 to 7, so READY_INPUTS gives 0x10 + 0x20
    // + 0x80 = 0xB0. The PC-98 word has DSR in bit 7, CTS in bit 1 and ring in bit 0. The masks
    // leave out the other bits, which this test does not judge.
    const Case cases[] = {
        {MachineKind::At, READY_INPUTS, 0xF0, 0xB0},  // CTS, DSR, DCD
        {MachineKind::At, {false, false, false, true}, 0xF0, 0x40},
        {MachineKind::Pc98, READY_INPUTS, 0x83, 0x82},  // DSR, CTS
        {MachineKind::Pc98, {false, false, false, true}, 0x83, 0x01},
    };
    for (const Case& c : cases) {
        MachineFixture f(c.kind);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        f.line.SetInputs(c.inputs);
        EXPECT_EQ(SerialStatus(0) & c.mask, c.expected);
        SerialClose(0);
    }
}

}  // namespace
