// The PC-98's time-stamp counter and display status ports, read through the
// machine's ports as the program reads them.
#include <gtest/gtest.h>

#include "emulator/machine.h"

namespace {

Machine MakePc98(const Pc98WorkArea& work) {
    MachineConfig config;
    config.kind = MachineKind::Pc98;
    config.work = work;
    return Machine(config);
}

// The time at which the 307.2 kHz count reaches `count`.
Nanos AtCount(int64_t count) { return (count * NANOS_PER_SECOND + 307199) / 307200; }

TEST(Pc98Timestamp, WordsGiveThe24BitCountAndWrap) {
    // Either bit alone, 80h of b0458 or 04h of b045B, is enough for the counter to be present.
    for (const auto& work : {Pc98WorkArea{.b0458 = 0x80}, Pc98WorkArea{.b045B = 0x04}}) {
        Machine machine = MakePc98(work);
        struct Case {
            int64_t count;
            uint16_t low;   // port 5Ch
            uint16_t high;  // port 5Eh
        };
        // The two words overlap: 5Ch gives bits 0 to 15 and 5Eh bits 8 to 23, so 123456h reads as
        // 3456h and 1234h. 1000102h no longer fits in 24 bits and reads as 000102h. The counts
        // rise because one machine's clock moves forward through them.
        for (const Case c : {Case{0x123456, 0x3456, 0x1234}, Case{0xFFFFFF, 0xFFFF, 0xFFFF},
                             Case{0x1000000 + 0x0102, 0x0102, 0x0001}}) {
            machine.GetClock().AdvanceTo(AtCount(c.count));
            EXPECT_EQ(machine.In16(0x5C), c.low) << std::hex << c.count;
            machine.GetClock().AdvanceTo(AtCount(c.count));
            EXPECT_EQ(machine.In16(0x5E), c.high) << std::hex << c.count;
        }
    }
}

TEST(Pc98Timestamp, AbsentWithoutItsWorkAreaBitsReadsOpenBus) {
    // These bytes set every bit except the two that matter. After one second a counter would stand
    // near 307200 (4B000h), so FFFFh cannot be mistaken for a count.
    Machine machine = MakePc98(Pc98WorkArea{.b0458 = 0x7F, .b045B = 0xFB});
    machine.GetClock().AdvanceTo(NANOS_PER_SECOND);
    EXPECT_EQ(machine.In16(0x5C), 0xFFFF);
    EXPECT_EQ(machine.In16(0x5E), 0xFFFF);
}

// Rising edges of a status bit seen by a program polling the port until `end`.
int RisingEdges(Machine& machine, uint16_t port, uint8_t bit, Nanos end) {
    int rises = 0;
    // The first read is only a baseline, so a bit already set is not counted as an edge.
    bool was = (machine.In8(port) & bit) != 0;
    while (machine.GetClock().Now() < end) {
        const bool now = (machine.In8(port) & bit) != 0;
        rises += now && !was;
        was = now;
    }
    return rises;
}

TEST(Pc98Display, BlankingAndRetraceFollowTheWorkAreaDisplayMode) {
    struct Case {
        Pc98WorkArea work;
        int linesPer100Ms;
        int framesPerSecond;  // within one
    };
    // Rows one and two, like three and four, differ only in bit 20h of b054C. The last row sets
    // every bit except those used above it, and must still give 1575 lines.
    const Case cases[] = {
        {Pc98WorkArea{.b0459 = 0x08, .b0501 = 0x08, .b054C = 0x20}, 5000, 62},
        {Pc98WorkArea{.b0459 = 0x08, .b0501 = 0x08}, 3284, 60},
        {Pc98WorkArea{.b053C = 0x80, .b054C = 0x20}, 3147, 59},
        {Pc98WorkArea{.b053C = 0x80}, 2483, 56},
        {Pc98WorkArea{.b0458 = 0xFF, .b0459 = 0xF7, .b045B = 0xFF, .b0501 = 0xF7, .b053C = 0x7F, .b054C = 0xDF}, 1575,
         60},
    };
    for (const Case& c : cases) {
        Machine machine = MakePc98(c.work);
        EXPECT_EQ(RisingEdges(machine, 0x60, 0x40, 100 * NANOS_PER_MILLI), c.linesPer100Ms);
        // The end is an absolute time: the line count stopped at about 100 ms, which leaves one
        // second of frames.
        const int frames = RisingEdges(machine, 0xA0, 0x20, 1100 * NANOS_PER_MILLI);
        EXPECT_NEAR(frames, c.framesPerSecond, 1) << c.linesPer100Ms;
        EXPECT_GT(machine.Stats().pollSkips, 0u);
    }
}

TEST(Pc98Display, ReadVouchesForItsValueExactlyUntilTheNextEdge) {
    Machine machine = MakePc98(Pc98WorkArea{.b053C = 0x80});
    Clock& clock = machine.GetClock();
    for (int i = 0; i < 50; ++i) {
        const uint8_t value = machine.Ports().Read(0x60);
        const Nanos edge = clock.TakeStableHint();
        ASSERT_GT(edge, clock.Now());
        clock.AdvanceTo(edge - 1);
        EXPECT_EQ(machine.Ports().Read(0x60), value);
        clock.AdvanceTo(edge);
        EXPECT_NE(machine.Ports().Read(0x60), value);
        // Discards the hint left by the two checking reads, so the next pass judges only its own
        // read.
        clock.TakeStableHint();
    }
}

}  // namespace
