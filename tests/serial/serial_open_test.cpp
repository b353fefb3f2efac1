// Set-up and release: the register sequences, the routings, the refusals.
#include <gtest/gtest.h>

#include "emulator/dos.h"
#include "emulator/far_heap.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "serial/serial_state.h"
#include "tests/serial/port_recorder.h"
#include "tests/support/machine_fixture.h"

namespace {

using Log = std::vector<std::string>;

// Bit n masks IRQ n, and 0xB8 is 1011 1000. Opening port 0 clears bit 4, giving 0xA8; opening port
// 1 clears bit 3, giving 0xB0. The close has to bring 0xB8 back.
constexpr uint8_t AT_MASK_BEFORE = 0xB8;  // IRQ 3, 4, 5 and 7 masked

// Tests that compare a RestingState take it after this call, so the starting mask is in place
// before the snapshot.
std::unique_ptr<PortRecorder> RecordAt(Machine& machine) {
    auto r = std::make_unique<PortRecorder>(
        machine, std::initializer_list<uint16_t>{0x3F8, 0x3F9, 0x3FB, 0x3FC, 0x3FD, 0x3FE, 0x2F8, 0x2F9, 0x2FB, 0x2FC,
                                                 0x2FD, 0x2FE, 0x20, 0x21});
    r->Set(0x21, AT_MASK_BEFORE);
    return r;
}

// Both interrupt controllers start fully masked, the master at 0x02 and the slave at 0x0A, so an
// open shows up as exactly one cleared bit. Port 0x35 starts at 0x80, and the open is expected to
// finish by setting its bit 0.
std::unique_ptr<PortRecorder> RecordPc98(Machine& machine) {
    auto r = std::make_unique<PortRecorder>(
        machine, std::initializer_list<uint16_t>{0x30, 0x32, 0x33, 0x35, 0x42, 0x63, 0x75, 0x77, 0xB0, 0xB1, 0xB2, 0xB3,
                                                 0xB9, 0xBB, 0x00, 0x02, 0x08, 0x0A});
    r->Set(0x02, 0xFF);
    r->Set(0x0A, 0xFF);
    r->Set(0x35, 0x80);
    // The USARTs' status: transmitter ready and empty.
    for (uint16_t status : {0x32, 0xB3, 0xBB}) r->Pin(status, 0x05);
    return r;
}

TEST(SerialOpen, PcAtProgramsTheUartThenUnmasksAndCloseRestores) {
    // The fields are SerialOpen's codes, not plain quantities. Judged by the bytes they produce,
    // data bits 2 and 3 mean 7 and 8, parity 0, 1 and 3 mean none, odd and even, and stop bits 1
    // and 3 mean one and two. Rate index 7 is 9600 bit/s.
    struct Case {
        int16_t port, dataBits, parity, stopBits;
        Log open;
    };
    // Line control 0x80 exposes the divisor latch, which takes 0x000C: 115200 / 12 = 9600. The
    // next line control write closes the latch and sets the frame, so 7 bits, even, two stops
    // gives 0x1E. Reading the data register drops a stale byte before receive interrupts go on,
    // and the controller's mask is opened last, when the UART is fully set up.
    const Case cases[] = {
        {0, 3, 0, 1, {"W3FB=80", "W3F8=0C", "W3F9=00", "W3FB=03", "R3F8", "W3F9=01", "W3FC=0B", "R21", "W21=A8"}},
        {0, 2, 3, 3, {"W3FB=80", "W3F8=0C", "W3F9=00", "W3FB=1E", "R3F8", "W3F9=01", "W3FC=0B", "R21", "W21=A8"}},
        {1, 3, 1, 1, {"W2FB=80", "W2F8=0C", "W2F9=00", "W2FB=0B", "R2F8", "W2F9=01", "W2FC=0B", "R21", "W21=B0"}},
    };
    for (const Case& c : cases) {
        MachineFixture f(MachineKind::At);
        auto recorder = RecordAt(f.machine);
        const RestingState before = f.Resting();
        // Empties the log, so that the comparison after the open holds the open's own accesses and
        // nothing from the set-up.
        recorder->Take();
        ASSERT_EQ(SerialOpen(c.port, 7, c.dataBits, c.parity, c.stopBits, 0, 3072), 0);
        EXPECT_EQ(recorder->Take(), c.open);
        // On the PC/AT the master's vectors start at 8, so IRQ 4 is vector 0x0C and IRQ 3 is 0x0B.
        EXPECT_EQ(GetVector(c.port == 0 ? 0x0C : 0x0B), EntryPoint(c.port == 0 ? SerialIsr0 : SerialIsr1));
        SerialClose(c.port);
        // The close masks the line again with a read and a write, and the resting state below
        // shows that the vector and the UART went back too.
        EXPECT_EQ(recorder->Take(), (Log{"R21", "W21=B8"}));
        EXPECT_EQ(f.Resting(), before);
    }
}

TEST(SerialOpen, Pc98BuiltInPortTakesItsRateFromTheClockSelectTable) {
    struct Case {
        bool hireso;
        uint8_t selectPortValue;
        const char* divisorLow;
    };
    // 9600 bit/s: divisor 16 with clock-select 0, 13 with clock-select 1.
    const Case cases[] = {{false, 0x00, "W75=10"}, {false, 0x20, "W75=0D"}, {true, 0x01, "W75=0D"}};
    // The clock-select bit sits in a different place on each kind of machine: bit 5 of port 0x42
    // normally, bit 0 of port 0x63 in high resolution. Setting b0501 to 0x08 is what makes the
    // driver read the second one.
    for (const Case& c : cases) {
        MachineConfig config = ConfigOf(MachineKind::Pc98);
        if (c.hireso) config.work.b0501 = 0x08;
        MachineFixture f(config);
        auto recorder = RecordPc98(f.machine);
        // Set leaves no entry in the log: no Take follows it here, and the log must still match
        // exactly.
        recorder->Set(c.hireso ? 0x63 : 0x42, c.selectPortValue);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
        const Log expected = {c.hireso ? "R63" : "R42",
                              "W77=B6",
                              c.divisorLow,
                              "W75=00",
                              "W32=00",
                              "W32=00",
                              "W32=00",
                              "W32=00",
                              "W32=00",
                              "W32=00",
                              "W32=40",
                              "W32=4E",
                              "W32=37",
                              "R30",
                              "R30",
                              "R35",
                              "W35=80",
                              "R02",
                              "W02=EF",
                              "W00=64",
                              "W35=81"};
        EXPECT_EQ(recorder->Take(), expected);
        SerialClose(0);
        // Command 0x10 clears the error flags, and the final 0x00 leaves transmitter and receiver
        // off. The receive interrupt is disabled at port 0x35 before the mask changes.
        EXPECT_EQ(recorder->Take(), (Log{"R32", "W32=10", "W32=37", "W35=80", "R02", "W02=FF", "W35=80", "W32=00"}));
    }
}

// 0xFA is 11 11 10 10: two stop bits, even parity enabled, 7 data bits, clock times 16.
TEST(SerialOpen, Pc98SevenEvenTwoGivesModeByteFA) {
    MachineFixture f(MachineKind::Pc98);
    auto recorder = RecordPc98(f.machine);
    ASSERT_EQ(SerialOpen(0, 7, 2, 3, 3, 0, 3072), 0);
    const Log log = recorder->Take();
    // Entry 11 is the mode byte: one clock-select read, three timer writes, six zeros and the
    // reset come before it as entries 0 to 10.
    EXPECT_EQ(log[11], "W32=FA");
    SerialClose(0);
}

TEST(SerialOpen, Pc98BoardChannelsFollowTheirRoutingSwitch) {
    struct Case {
        int16_t port;
        uint8_t setting;
        uint8_t vector;
        Log unmask;
        Log close;
    };
    const Case cases[] = {
        {1, 0, 0x0B, {"R02", "W02=F7", "W00=63"}, {"R02", "W02=FF"}},
        {1, 1, 0x0D, {"R02", "W02=DF", "W00=65"}, {"R02", "W02=FF"}},
        {1, 2, 0x0E, {"R02", "W02=BF", "W00=66"}, {"R02", "W02=FF"}},
        {2, 0, 0x0B, {"R02", "W02=F7", "W00=63"}, {"R02", "W02=FF"}},
        {2, 2, 0x14, {"R0A", "W0A=EF", "W08=64"}, {"R0A", "W0A=FF"}},
    };
    for (const Case& c : cases) {
        MachineFixture f(MachineKind::Pc98);
        auto recorder = RecordPc98(f.machine);
        const uint16_t boardPort = c.port == 1 ? 0xB0 : 0xB2;
        const uint16_t command = c.port == 1 ? 0xB3 : 0xBB;
        recorder->Set(boardPort, c.setting);
        ASSERT_EQ(SerialOpen(c.port, 7, 3, 0, 1, 0, 3072), 0) << c.port << "/" << int(c.setting);
        Log log = recorder->Take();
        // Just the last five accesses depend on the routing: the board's interrupt is off while
        // the line is unmasked and acknowledged, then goes on.
        const Log tail(log.end() - 5, log.end());
        const auto w = [](uint16_t port, const char* value) {
            char text[16];
            std::snprintf(text, sizeof text, "W%02X=%s", port, value);
            return std::string(text);
        };
        EXPECT_EQ(tail, (Log{w(boardPort, "00"), c.unmask[0], c.unmask[1], c.unmask[2], w(boardPort, "01")}));
        EXPECT_EQ(GetVector(c.vector), EntryPoint(c.port == 1 ? SerialIsr1 : SerialIsr2));
        SerialClose(c.port);
        char status[8];
        std::snprintf(status, sizeof status, "R%02X", command);
        // The close keeps the same bracket as the open: board interrupt off, line masked, the
        // board's port put back to 0x01, and the USART shut down last.
        Log expectedClose = {status, w(command, "10"), w(command, "37"), w(boardPort, "00")};
        expectedClose.insert(expectedClose.end(), c.close.begin(), c.close.end());
        expectedClose.insert(expectedClose.end(), {w(boardPort, "01"), w(command, "00")});
        EXPECT_EQ(recorder->Take(), expectedClose);
    }
}

// Routings the board gives no complete vector and mask for, ports the
// machine does not have, a port already open, bad arguments and an empty
// far heap are all refused before anything is touched.
TEST(SerialOpen, RefusalsTouchNothing) {
    struct Case {
        MachineKind kind;
        int16_t port;
        uint8_t board1, board2;
        int16_t baudIndex, bufferSize;
        uint32_t farHeap;
    };
    // Each row spoils one thing and leaves the rest valid: the routing, the port number, the rate
    // index (10), the ring size (1), or the far heap (0 bytes).
    const Case cases[] = {
        {MachineKind::Pc98, 1, 3, 0, 7, 3072, 0x40000},  // routing index 3
        {MachineKind::Pc98, 2, 0, 1, 7, 3072, 0x40000},  // routing index 4
        {MachineKind::Pc98, 2, 0, 3, 7, 3072, 0x40000},  // routing index 6
        {MachineKind::Pc98, 3, 0, 0, 7, 3072, 0x40000}, {MachineKind::At, 2, 0, 0, 7, 3072, 0x40000},
        {MachineKind::At, -1, 0, 0, 7, 3072, 0x40000},  {MachineKind::At, 0, 0, 0, 10, 3072, 0x40000},
        {MachineKind::At, 0, 0, 0, 7, 1, 0x40000},      {MachineKind::At, 0, 0, 0, 7, 3072, 0},
        {MachineKind::Pc98, 0, 0, 0, 7, 3072, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << MachineName(c.kind) << ", port " << c.port);
        MachineConfig config = ConfigOf(c.kind);
        config.farHeapBytes = c.farHeap;
        MachineFixture f(config);
        auto recorder = c.kind == MachineKind::At ? RecordAt(f.machine) : RecordPc98(f.machine);
        recorder->Set(0xB0, c.board1);
        recorder->Set(0xB2, c.board2);
        const RestingState before = f.Resting();
        recorder->Take();
        EXPECT_EQ(SerialOpen(c.port, c.baudIndex, 3, 0, 1, 0, c.bufferSize), -1) << c.port;
        // Reads are allowed, since the driver has to look at the routing switch before it can
        // refuse. A single write fails the test.
        for (const std::string& access : recorder->Take()) EXPECT_EQ(access[0], 'R') << access;
        EXPECT_EQ(f.Resting(), before);
    }
}

TEST(SerialOpen, ASecondOpenOfAnOpenPortIsRefused) {
    MachineFixture f(MachineKind::At);
    auto recorder = RecordAt(f.machine);
    ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
    const RestingState open = f.Resting();
    recorder->Take();
    EXPECT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), -1);
    // Not even a read is allowed here: the port is refused on the driver's own record that it is
    // open.
    EXPECT_TRUE(recorder->Take().empty());
    EXPECT_EQ(f.Resting(), open);
    SerialClose(0);
}

TEST(SerialOpen, WaterMarksAreAQuarterAndThreeQuartersOfTheRing) {
    // The high mark is three times the rounded-down quarter, not three quarters rounded down: for
    // 10 bytes the quarter is 2 and the high mark 6, where 10 * 3 / 4 would give 7.
    for (const auto& [size, low, high] : {std::tuple{3072, 768, 2304}, std::tuple{10, 2, 6}}) {
        MachineFixture f(MachineKind::At);
        auto recorder = RecordAt(f.machine);
        ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, static_cast<int16_t>(size)), 0);
        EXPECT_EQ(serialPorts[0].lowWater, low);
        EXPECT_EQ(serialPorts[0].highWater, high);
        SerialClose(0);
    }
}

// If the second open saved what it found, the close would put the driver's own handler back as the
// old vector and leave the line unmasked.
TEST(SerialOpen, AVectorAlreadyHookedIsNeitherRecordedNorPutBack) {
    MachineFixture f(MachineKind::At);
    auto recorder = RecordAt(f.machine);
    const FarPtr original = GetVector(0x0C);
    ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
    SerialClose(0);
    // Hooked by someone else, with the line left unmasked.
    SetVector(0x0C, EntryPoint(SerialIsr0));
    recorder->Set(0x21, AT_MASK_BEFORE & ~0x10);
    recorder->Take();
    ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
    EXPECT_EQ(recorder->Take().back(), "W21=A8");
    SerialClose(0);
    // What the first open saved is what the close puts back.
    EXPECT_EQ(GetVector(0x0C), original);
    EXPECT_EQ(recorder->Value(0x21), AT_MASK_BEFORE);
}

TEST(SerialInterrupt, ASlaveLineAcknowledgesTheMasterOnlyWhenNoOtherSlaveLineIsInService) {
    // After its own end of interrupt the slave is asked, with 0x0B, for its in-service register.
    // Zero means nothing else is pending there and the master gets 0x20 as well. With 0x04 another
    // slave line is still being served, so the master's acknowledgement is left to that line.
    for (const auto& [inService, expected] : {std::pair<uint8_t, Log>{0x00, {"W08=20", "W08=0B", "R08", "W00=20"}},
                                              std::pair<uint8_t, Log>{0x04, {"W08=20", "W08=0B", "R08"}}}) {
        MachineFixture f(MachineKind::Pc98);
        auto recorder = RecordPc98(f.machine);
        recorder->Set(0xB2, 2);  // port 2 on routing index 5, the slave's IR12
        ASSERT_EQ(SerialOpen(2, 7, 3, 0, 1, 0, 3072), 0);
        recorder->Pin(0xBB, 0x05);  // receiver not ready: acknowledged, nothing else
        // Pinned after the open, so that the handler reads this value back from port 0x08 as the
        // in-service register, whatever it has written there.
        recorder->Pin(0x08, inService);
        recorder->Take();
        SerialReceiveInterrupt(2);
        Log log = recorder->Take();
        EXPECT_EQ(log.front(), "RBB");
        EXPECT_EQ(Log(log.begin() + 1, log.end()), expected);
        SerialClose(2);
    }
}

TEST(SerialOpen, ALineUnmaskedBeforeStaysUnmasked) {
    MachineFixture f(MachineKind::At);
    auto recorder = RecordAt(f.machine);
    // Bit 4 is already clear in 0xA8. The close must return the line to its earlier state, not
    // simply mask it, which would give 0xB8.
    recorder->Set(0x21, 0xA8);
    ASSERT_EQ(SerialOpen(0, 7, 3, 0, 1, 0, 3072), 0);
    SerialClose(0);
    EXPECT_EQ(recorder->Value(0x21), 0xA8);
}

}  // namespace
