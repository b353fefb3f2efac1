// The receive interrupt on the chip models: the ring, XON/XOFF both ways,
// the full ring, line errors; and the machine as close leaves it.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/control_bytes.h"
#include "serial/serial.h"
#include "tests/support/machine_fixture.h"

namespace {

// The order matters: XoffFromThePeerStopsSendingAndXonResumes pairs these with its status bits by
// index.
const MachineKind KINDS[] = {MachineKind::At, MachineKind::Pc98};

// Lets the line deliver everything scripted up to t.
void RunUntil(MachineFixture& f, Nanos t) {
    // The condition never holds, so the wait ends at time t and the machine runs through whatever
    // is due before then.
    f.machine.WaitUntil([] { return false; }, t);
}

std::vector<uint8_t> Drain(int16_t port) {
    std::vector<uint8_t> bytes;
    // A negative result means the ring is empty. Bytes come back as 0 to 255 in an int16_t, so
    // 0xFF is not mistaken for the end.
    for (int16_t b = SerialPollByte(port); b >= 0; b = SerialPollByte(port)) bytes.push_back(static_cast<uint8_t>(b));
    return bytes;
}

std::vector<uint8_t> Sequence(size_t n) {
    std::vector<uint8_t> bytes(n);
    // The values stay within A to Z, so none is an XON or XOFF that flow control would swallow.
    // The run repeats after 26 bytes.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
    return bytes;
}

TEST(SerialReceive, BytesReachTheRingInOrderAndCloseLeavesNothingBehind) {
    for (MachineKind kind : KINDS) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        const RestingState before = f.Resting();
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        // With flow control off (sixth argument 0), XON and XOFF are plain data and must reach the
        // ring like the letters, which makes seven bytes.
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, {'H', 'E', 'L', 'L', 'O', XON, XOFF});
        RunUntil(f, f.Now() + 20 * NANOS_PER_MILLI);
        EXPECT_EQ(SerialRxCount(0), 7);
        EXPECT_EQ(Drain(0), (std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O', XON, XOFF}));
        SerialClose(0);
        EXPECT_EQ(f.Resting(), before);
        EXPECT_TRUE(f.line.Received().empty()) << "flow control off sends no XOFF";
    }
}

TEST(SerialReceive, AFullRingDiscardsAndStillAcknowledges) {
    for (MachineKind kind : KINDS) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        // A ring of 10 holds 9 bytes. Of the 15 sent, the first nine stay and the last six are
        // dropped, so a full ring keeps the old data and loses the new.
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 10), 0);
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, Sequence(15));
        RunUntil(f, f.Now() + 30 * NANOS_PER_MILLI);
        EXPECT_EQ(SerialRxCount(0), 9);
        EXPECT_EQ(Drain(0), std::vector<uint8_t>(Sequence(9)));
        // Interrupts keep coming: the controller was acknowledged every time.
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, {'Z'});
        RunUntil(f, f.Now() + 5 * NANOS_PER_MILLI);
        EXPECT_EQ(Drain(0), std::vector<uint8_t>{'Z'});
        SerialClose(0);
    }
}

TEST(SerialReceive, XoffPastHighWaterOnceThenXonBelowLowWater) {
    for (MachineKind kind : KINDS) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 1, 3072), 0);
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, Sequence(2304));
        // Long enough after the last byte for an XOFF to be on the wire.
        RunUntil(f, f.Now() + 2500 * NANOS_PER_MILLI);
        EXPECT_EQ(SerialRxCount(0), 2304);
        EXPECT_TRUE(f.line.Received().empty()) << "a fill of 2304 is not past the high water";
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, Sequence(10));
        RunUntil(f, f.Now() + 20 * NANOS_PER_MILLI);
        EXPECT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{XOFF});
        // Drain to a fill of 768: no XON yet; one byte more and XON goes.
        for (int i = 0; i < 2314 - 768; ++i) SerialPollByte(0);
        EXPECT_EQ(SerialRxCount(0), 768);
        EXPECT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{XOFF});
        SerialPollByte(0);
        SerialRxCount(0);
        RunUntil(f, f.Now() + 5 * NANOS_PER_MILLI);
        EXPECT_EQ(f.line.ReceivedBytes(), (std::vector<uint8_t>{XOFF, XON}));
        // XON goes once: the looks that drain the rest send nothing.
        while (SerialPollByte(0) != -1) {
        }
        RunUntil(f, f.Now() + 5 * NANOS_PER_MILLI);
        EXPECT_EQ(f.line.ReceivedBytes(), (std::vector<uint8_t>{XOFF, XON}));
        SerialClose(0);
    }
}

TEST(SerialReceive, XoffFromThePeerStopsSendingAndXonResumes) {
    // Same order as KINDS: the status word marks a stopped sender with a different bit on each
    // machine.
    const int16_t xoffBits[] = {AT_STATUS_XOFF, PC98_STATUS_XOFF};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(MachineName(KINDS[k]));
        MachineFixture f(KINDS[k]);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 1, 3072), 0);
        SerialSetTimeout(2);
        // XON while sending is allowed, and a second XOFF while stopped, are data.
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, {XON, XOFF, XOFF});
        RunUntil(f, f.Now() + 10 * NANOS_PER_MILLI);
        EXPECT_EQ(Drain(0), (std::vector<uint8_t>{XON, XOFF}));
        EXPECT_EQ(SerialStatus(0) & xoffBits[k], xoffBits[k]);
        const Nanos start = f.Now();
        // A stopped sender waits for XON until the time-out, then gives up. The byte is abandoned,
        // not queued: only 'y' is seen on the wire later.
        EXPECT_EQ(SerialPutByte(0, 'x'), -1);
        EXPECT_GT(f.Now() - start, NANOS_PER_SECOND);
        f.line.SendAt(f.Now() + NANOS_PER_MILLI, XON);
        RunUntil(f, f.Now() + 5 * NANOS_PER_MILLI);
        EXPECT_EQ(SerialStatus(0) & xoffBits[k], 0);
        EXPECT_EQ(SerialPutByte(0, 'y'), 0);
        RunUntil(f, f.Now() + 5 * NANOS_PER_MILLI);
        EXPECT_EQ(f.line.ReceivedBytes(), std::vector<uint8_t>{'y'});
        // The XON that resumed sending was consumed by the interrupt handler, so it does not
        // appear as data.
        EXPECT_EQ(Drain(0), std::vector<uint8_t>{});
        SerialClose(0);
    }
}

TEST(SerialReceive, ALineErrorIsClearedAndReportedAsNoBytesOnce) {
    for (MachineKind kind : KINDS) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture f(kind);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        f.line.SendBytesAt(f.Now() + NANOS_PER_MILLI, Sequence(5));
        RunUntil(f, f.Now() + 10 * NANOS_PER_MILLI);
        // A character at another rate arrives with a framing error.
        f.line.SendAt(f.Now() + NANOS_PER_MILLI, 0x00, MakeFrameFormat(1200, 8, Parity::None, 1));
        RunUntil(f, f.Now() + 10 * NANOS_PER_MILLI);
        // The first count after the error answers 0 although bytes are waiting, and that call uses
        // the error up. The second gives the real fill: the five letters plus the one byte taken
        // in with the error. A caller must not read a single 0 as an empty ring.
        EXPECT_EQ(SerialRxCount(0), 0);
        EXPECT_EQ(SerialRxCount(0), 6);
        SerialClose(0);
    }
}

}  // namespace
