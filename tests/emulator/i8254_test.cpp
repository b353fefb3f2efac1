// The 8254 against its data sheet: the latch command, byte order, mode 3
// counting by two (even counts only), mode 2 counting by one, and the
// period that a loaded count gives.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/i8254.h"
#include "emulator/virtual_clock.h"

namespace {

constexpr uint32_t HZ = 1193182;

// The virtual time at which `ticks` input clocks have passed.
Nanos AfterTicks(uint64_t ticks) { return static_cast<Nanos>((ticks * NANOS_PER_SECOND + HZ - 1) / HZ); }

struct Timer8254 {
    Clock clock;
    I8254 chip{clock, HZ};

    void Program(uint8_t control, uint16_t count) {
        chip.WriteRegister(3, control);
        chip.WriteRegister(control >> 6, static_cast<uint8_t>(count));
        chip.WriteRegister(control >> 6, static_cast<uint8_t>(count >> 8));
    }
    uint16_t LatchAndRead(uint8_t counter) {
        chip.WriteRegister(3, static_cast<uint8_t>(counter << 6));
        const uint8_t low = chip.ReadRegister(counter);
        return static_cast<uint16_t>(low | chip.ReadRegister(counter) << 8);
    }
    uint16_t CountAfter(uint64_t ticks) {
        clock.AdvanceTo(AfterTicks(ticks));
        return LatchAndRead(0);
    }
};

TEST(I8254, SquareWaveCountsDownByTwoAndReadsOnlyEvenCounts) {
    Timer8254 pit;
    pit.Program(0x36, 0);  // counter 0, LSB then MSB, mode 3, count 65536
    struct Case {
        uint64_t ticks;
        uint16_t count;
    };
    for (const Case c : {Case{0, 0}, Case{1, 65534}, Case{100, 65336}, Case{32767, 2}, Case{32768, 0},
                         Case{32769, 65534}, Case{65536 + 3, 65530}}) {
        EXPECT_EQ(pit.CountAfter(c.ticks), c.count) << c.ticks;
    }
}

TEST(I8254, SquareWaveWithAnOddCountStartsEachHalfFromTheEvenBelow) {
    Timer8254 pit;
    pit.Program(0x36, 5);  // high for 3 clocks, low for 2
    std::vector<uint16_t> seen;
    for (uint64_t t = 0; t < 6; ++t) seen.push_back(pit.CountAfter(t));
    EXPECT_EQ(seen, (std::vector<uint16_t>{4, 2, 0, 4, 2, 4}));
}

TEST(I8254, RateGeneratorCountsByOneSoOddCountsAppear) {
    Timer8254 pit;
    pit.Program(0x34, 0);  // mode 2, count 65536
    EXPECT_EQ(pit.CountAfter(0), 0);
    EXPECT_EQ(pit.CountAfter(1), 65535);
    EXPECT_EQ(pit.CountAfter(2), 65534);
    EXPECT_EQ(pit.CountAfter(65535), 1);
    EXPECT_EQ(pit.CountAfter(65536), 0);
}

TEST(I8254, LatchHoldsTheCountUntilBothBytesAreRead) {
    Timer8254 pit;
    pit.Program(0x34, 1000);
    pit.clock.AdvanceTo(AfterTicks(10));
    pit.chip.WriteRegister(3, 0x00);
    pit.clock.AdvanceTo(AfterTicks(300));
    pit.chip.WriteRegister(3, 0x00);  // ignored: the first latch is still unread
    EXPECT_EQ(pit.chip.ReadRegister(0), 990 & 0xFF);
    pit.clock.AdvanceTo(AfterTicks(500));
    EXPECT_EQ(pit.chip.ReadRegister(0), 990 >> 8);
    EXPECT_EQ(pit.LatchAndRead(0), 500);  // released: a new latch takes the count now
}

TEST(I8254, AccessModesSelectWhichBytesAreWrittenAndRead) {
    struct Case {
        uint8_t control;  // counter 1, mode 2
        std::vector<uint8_t> written;
        uint16_t counting;
        std::vector<uint8_t> read;  // unlatched, right after loading
    };
    const Case cases[] = {
        {0x54, {0x34}, 0x0034, {0x34, 0x34}},
        {0x64, {0x12}, 0x1200, {0x12, 0x12}},
        {0x74, {0x34, 0x12}, 0x1234, {0x34, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        Timer8254 pit;
        pit.chip.WriteRegister(3, c.control);
        for (const uint8_t byte : c.written) pit.chip.WriteRegister(1, byte);
        EXPECT_EQ(pit.chip.Count(1), c.counting);
        std::vector<uint8_t> read;
        for (size_t i = 0; i < c.read.size(); ++i) read.push_back(pit.chip.ReadRegister(1));
        EXPECT_EQ(read, c.read) << int(c.control);
    }
}

TEST(I8254, LoadingACountGivesThePeriodOfAPeriodicMode) {
    Clock clock;
    I8254 chip(clock, 2457600);
    std::vector<Nanos> periods;
    chip.onOutputPeriod[2] = [&](Nanos period) { periods.push_back(period); };
    chip.WriteRegister(3, 0xB6);  // counter 2, mode 3
    chip.WriteRegister(2, 16);
    EXPECT_TRUE(periods.empty());  // the count is not complete yet
    chip.WriteRegister(2, 0);
    chip.WriteRegister(3, 0xB0);  // mode 0: no periodic output
    chip.WriteRegister(2, 16);
    chip.WriteRegister(2, 0);
    EXPECT_EQ(periods, (std::vector<Nanos>{6510, 0}));
}

}  // namespace
