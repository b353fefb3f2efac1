/*
 * Runs the clock and delay routines on an emulated PC/AT and PC-98 and compares the results with
 * the machine's own clock and counters. A test builds a BoundMachine, whose constructor prepares
 * the global state that free functions such as DelayMs and ClockSeconds then work on. ticksPerMs
 * is part of that state, so the machine must be set up before a routine is timed. Time is read
 * from the emulated clock, so the bounds do not depend on the host's speed.
 */
#include <gtest/gtest.h>

#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "link/clock.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"

namespace {

constexpr uint8_t DOS_INTERRUPT = 0x21;

// A machine of the given make, bound, its type detected and the timer settled.
class BoundMachine {
public:
    // The order matters: the machine is bound first so that detection has one to look at, and the
    // timer is settled last, once the type is known. Binding takes the member's address, so the
    // object must stay in place while the routines run.
    explicit BoundMachine(const MachineConfig& config) : machine(config) {
        BindMachine(&machine);
        DetectMachineType();
        ClockStartup();
    }
    Machine machine;
};

MachineConfig At(bool pitMode2 = false) {
    MachineConfig config;
    config.pitMode2 = pitMode2;
    return config;
}

MachineConfig Pc98(Pc98WorkArea work = {}) {
    MachineConfig config;
    config.kind = MachineKind::Pc98;
    config.work = work;
    return config;
}

Nanos Elapsed(Machine& machine, const std::function<void()>& action) {
    const Nanos start = machine.GetClock().Now();
    action();
    return machine.GetClock().Now() - start;
}

TEST(ClockStartup, TimerRateFollowsTheCountingMode) {
    // The temporary is gone after this statement, but ticksPerMs is a global and still holds the
    // rate its ClockStartup found.
    EXPECT_EQ(BoundMachine(At()).machine.Kind(), MachineKind::At);
    EXPECT_EQ(ticksPerMs, 2386u);
    BoundMachine byOne(At(true));
    EXPECT_EQ(ticksPerMs, 1193u);
}

struct DelayCase {
    const char* name;
    MachineConfig config;
};

class DelayMsOnEachCounter : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayMsOnEachCounter, WaitsAtLeastTheTimeAndNotMuchMore) {
    BoundMachine bound(GetParam().config);
    const Nanos waited = Elapsed(bound.machine, [] { DelayMs(1000); });
    // The PC/AT's 1193 (or 2386) counts per millisecond stand for 1193.18.
    EXPECT_GE(waited, 999800 * NANOS_PER_MICRO);
    // One percent over is allowed. The floor is 999.8 ms because 1193000 counts at 1193.18 per
    // millisecond last about 999.85 ms.
    EXPECT_LT(waited, 1010 * NANOS_PER_MILLI);
    EXPECT_LT(Elapsed(bound.machine, [] { DelayMs(0); }), 10 * NANOS_PER_MICRO);
}

Pc98WorkArea Work(uint8_t b0458, uint8_t b0459, uint8_t b045B, uint8_t b0501, uint8_t b053C, uint8_t b054C) {
    return Pc98WorkArea{b0458, b0459, b045B, b0501, b053C, b054C};
}

INSTANTIATE_TEST_SUITE_P(Counters, DelayMsOnEachCounter,
                         testing::Values(DelayCase{"AtTimerMode3", At()}, DelayCase{"AtTimerMode2", At(true)},
                                         DelayCase{"Pc98StampCounter0458", Pc98(Work(0x80, 0, 0, 0, 0, 0))},
                                         DelayCase{"Pc98StampCounter045B", Pc98(Work(0, 0, 0x04, 0, 0, 0))},
                                         DelayCase{"Pc98Blanking15k", Pc98()},
                                         DelayCase{"Pc98Blanking24k", Pc98(Work(0, 0, 0, 0, 0x80, 0))},
                                         DelayCase{"Pc98Blanking31k", Pc98(Work(0, 0, 0, 0, 0, 0x20))},
                                         DelayCase{"Pc98BlankingHighResolution", Pc98(Work(0, 0, 0, 0x08, 0, 0))},
                                         DelayCase{"Pc98Blanking50k", Pc98(Work(0, 0x08, 0, 0x08, 0, 0x20))}),
                         [](const testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

class ClockOnBothMachines : public testing::TestWithParam<MachineKind> {
protected:
    MachineConfig Config() const { return GetParam() == MachineKind::At ? At() : Pc98(); }
};

TEST_P(ClockOnBothMachines, SecondsQueryTheDateOnlyWhenTheBatteryClockChanges) {
    BoundMachine bound(Config());
    Machine& machine = bound.machine;
    int32_t stored = 0;
    const int32_t first = ClockSeconds(&stored);
    EXPECT_EQ(stored, first);
    const CivilTime start = machine.Config().startTime;
    EXPECT_EQ(first % 86400, start.hour * 3600 + start.minute * 60 + start.second);

    // Copied now because the live count goes on rising; a second reading within the same second
    // must leave it unchanged.
    const uint64_t dosCalls = machine.Stats().softwareInterrupts[DOS_INTERRUPT];
    EXPECT_EQ(ClockSeconds(), first);
    EXPECT_EQ(machine.Stats().softwareInterrupts[DOS_INTERRUPT], dosCalls);

    machine.GetClock().Advance(NANOS_PER_SECOND);
    EXPECT_EQ(ClockSeconds(), first + 1);
    EXPECT_GT(machine.Stats().softwareInterrupts[DOS_INTERRUPT], dosCalls);
}

TEST_P(ClockOnBothMachines, AbortKeyTakesOneKeyWithoutWaiting) {
    BoundMachine bound(Config());
    Keyboard& keyboard = bound.machine.GetKeyboard();
    EXPECT_EQ(AbortKeyPressed(), 0);
    keyboard.Type('A');
    keyboard.Type(Keyboard::ESC);
    // 'A' was typed first, so this call takes it and answers 0 although ESC is next in line.
    EXPECT_EQ(AbortKeyPressed(), 0);
    EXPECT_EQ(keyboard.Pending(), 1u);
    EXPECT_EQ(AbortKeyPressed(), 1);
    EXPECT_EQ(keyboard.Pending(), 0u);
    // An ESC that is due a second later must not be waited for.
    keyboard.TypeAt(bound.machine.GetClock().Now() + NANOS_PER_SECOND, Keyboard::ESC);
    EXPECT_LT(Elapsed(bound.machine, [] { EXPECT_EQ(AbortKeyPressed(), 0); }), NANOS_PER_MILLI);
}

TEST_P(ClockOnBothMachines, BusyDelayStepsByTheRate) {
    BoundMachine bound(Config());
    const MachineStats& stats = bound.machine.Stats();
    const auto spentBy = [&stats](uint16_t n) {
        const Nanos before = stats.cpuTimeSpent;
        BusyDelay(n);
        return stats.cpuTimeSpent - before;
    };
    EXPECT_EQ(spentBy(0), 0);
    const Nanos thirteenSteps = spentBy(1);
    EXPECT_GT(thirteenSteps, 0);
    // 544 steps are 40 times 13.6, while one unit gives 13, so the fraction is dropped after
    // multiplying (40 times 13 would be 520). Comparing crosswise avoids a division that could
    // round.
    EXPECT_EQ(spentBy(40) * 13, thirteenSteps * 544);
}

INSTANTIATE_TEST_SUITE_P(Machines, ClockOnBothMachines, testing::Values(MachineKind::At, MachineKind::Pc98),
                         [](const testing::TestParamInfo<MachineKind>& info) {
                             return info.param == MachineKind::At ? "At" : "Pc98";
                         });

}  // namespace
