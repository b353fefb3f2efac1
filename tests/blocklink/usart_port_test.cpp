#include <gtest/gtest.h>

#include "blocklink/block_port.h"
#include "emulator/pc98_board.h"
#include "tests/blocklink/block_rig.h"

namespace {

constexpr uint8_t IR4 = 0x10;

struct Pc98Rig {
    explicit Pc98Rig(const MachineConfig& config = ConfigOf(MachineKind::Pc98)) : fixture(config) {
        Pc98Board& b = board();
        Record(0x02, b.Master(), 1);
        Record(0x32, b.BuiltInUsart(), I8251::REG_CONTROL);
        Record(0x75, b.IntervalTimer(), 2);
        Record(0x77, b.IntervalTimer(), 3);
    }
    Pc98Board& board() { return static_cast<Pc98Board&>(fixture.machine.GetBoard()); }
    void Record(uint16_t port, PortDevice& chip, uint8_t reg) {
        recorders.push_back(std::make_unique<WriteRecorder>(writes, port, chip, reg));
        fixture.machine.Ports().Map(port, recorders.back().get(), 0);
    }
    std::vector<uint8_t> WritesTo(uint16_t port) const {
        std::vector<uint8_t> values;
        for (const auto& [p, v] : writes) {
            if (p == port) values.push_back(v);
        }
        return values;
    }

    MachineFixture fixture;
    WriteRecorder::Writes writes;
    std::vector<std::unique_ptr<WriteRecorder>> recorders;
};

TEST(UsartPortTest, OpenProgramsTimerUsartAndInterruptLineInOrder) {
    Pc98Rig rig;
    const RestingState before = rig.fixture.Resting();
    const uint8_t mask = rig.board().Master().MaskRegister();
    ASSERT_EQ(BlockPortOpen("9N81N"), 0);
    const WriteRecorder::Writes expected = {
        {0x02, static_cast<uint8_t>(mask | IR4)},
        {0x77, 0xB6},
        {0x75, 16},
        {0x75, 0x00},
        {0x32, 0x00},
        {0x32, 0x00},
        {0x32, 0x00},
        {0x32, 0x40},
        {0x32, 0x4E},
        {0x32, 0x27},
        {0x32, 0x27},
        {0x32, 0x27},  // RTS, then DTR
        {0x02, static_cast<uint8_t>(mask & ~IR4)},
    };
    EXPECT_EQ(rig.writes, expected);
    EXPECT_EQ(rig.board().SystemPorts().InterruptEnable() & 0x01, 0x01);
    EXPECT_TRUE(Is9600N81(rig.fixture.line.Port()->Format()));
    EXPECT_NE(rig.fixture.machine.GetMemory().Vector(0x0C), before.vectors[0x0C - 0x08]);

    BlockPortClose();
    EXPECT_EQ(rig.fixture.Resting(), before);
    EXPECT_EQ(rig.board().BuiltInUsart().Command(), 0x27) << "the reset leaves the USART running";
    EXPECT_EQ(rig.board().SystemPorts().InterruptEnable() & 0x01, 0x01);
}

struct ClockCase {
    bool slowTimer;
    uint8_t work0501;
    const char* config;
    uint8_t count;
    uint32_t bitsPerSecond;
};

// Bit 3 of 0000:0501h says which system port tells the timer clock.
const ClockCase CLOCK_CASES[] = {
    {false, 0x00, "9N81N", 16, 9600},  {true, 0x00, "9N81N", 13, 9600}, {true, 0x08, "9N81N", 13, 9600},
    {false, 0x08, "9N81N", 16, 9600},  {true, 0x00, "3N81N", 3, 41600}, {false, 0x00, "3N81N", 4, 38400},
    {false, 0x00, "7N81N", 128, 1200},
};

TEST(UsartPortTest, CountFollowsTheTimerClock) {
    for (const ClockCase& c : CLOCK_CASES) {
        SCOPED_TRACE(std::string(c.config) + (c.slowTimer ? " slow" : " fast") +
                     " 0501h=" + std::to_string(c.work0501));
        MachineConfig config = ConfigOf(MachineKind::Pc98);
        config.pc98SlowTimerClock = c.slowTimer;
        config.work.b0501 = c.work0501;
        Pc98Rig rig(config);
        ASSERT_EQ(BlockPortOpen(c.config), 0);
        EXPECT_EQ(rig.WritesTo(0x75), (std::vector<uint8_t>{c.count, 0}));
        const uint32_t rate = rig.fixture.line.Port()->Format().BitsPerSecond();
        EXPECT_TRUE(NearRate(rate, c.bitsPerSecond)) << rate;
        BlockPortClose();
    }
}

TEST(UsartPortTest, OnlyPortZeroIsSelectable) {
    Pc98Rig rig;
    EXPECT_EQ(BlockPortSelect(1), 0);
    EXPECT_EQ(BlockPortSelect(0), 1);
    EXPECT_EQ(BlockPortOpen("9N81N"), 0);
    BlockPortClose();
}

}  // namespace
