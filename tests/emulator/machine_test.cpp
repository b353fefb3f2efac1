/*
 * Checks that detection names each emulated machine kind, and that time may be skipped while a
 * port is polled. A test device vouches for its value up to an edge by leaving a hint with the
 * clock. The tests poll it through the machine's ports, then compare the poll count, the clock and
 * the skip statistics.
 */
#include <gtest/gtest.h>

#include "emulator/machine.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(MachineType, DetectedFromTheClockBiosCentury) {
    for (const auto& [kind, expected] :
         {std::pair{MachineKind::At, MACHINE_AT}, std::pair{MachineKind::Pc98, MACHINE_PC98}}) {
        SCOPED_TRACE(MachineName(kind));
        MachineConfig config;
        config.kind = kind;
        Machine machine(config);
        // Detection takes no argument and leaves its answer in MachineType, so the machine has to
        // be bound first.
        BindMachine(&machine);
        DetectMachineType();
        EXPECT_EQ(MachineType, expected);
    }
}

}  // namespace

namespace {

// A register that vouches for its value until a set time, and one that never does.
class EdgeDevice : public PortDevice {
public:
    explicit EdgeDevice(Clock& clock) : clock_(clock) {}
    uint8_t ReadRegister(uint8_t reg) override {
        if (reg == 1) return 0x55;
        const bool after = clock_.Now() >= edge;
        // Before the edge each read renews the hint; from the edge on the value is 1 and the
        // polling loop ends.
        if (!after) clock_.HintStableUntil(edge);
        return after ? 1 : 0;
    }
    void WriteRegister(uint8_t, uint8_t) override {}
    Nanos edge = 0;

private:
    Clock& clock_;
};

constexpr uint16_t EDGE_PORT = 0x300;
constexpr uint16_t PLAIN_PORT = 0x301;

class PollSkip : public testing::Test {
protected:
    PollSkip() : machine(MachineConfig{}), device(machine.GetClock()) {
        machine.Ports().MapRange(EDGE_PORT, 2, &device);
        device.edge = 50 * NANOS_PER_MILLI;
    }
    // Polls until the edge is seen; returns the polls it took.
    int PollEdge(bool plainReadInLoop) {
        int polls = 0;
        do {
            ++polls;
            if (plainReadInLoop) machine.In8(PLAIN_PORT);
        } while (machine.In8(EDGE_PORT) == 0);
        return polls;
    }
    // Declared before device, whose constructor takes this machine's clock.
    Machine machine;
    EdgeDevice device;
};

TEST_F(PollSkip, ALoopOfVouchedReadsJumpsToTheEdge) {
    machine.In8(PLAIN_PORT);  // a read before the loop does not matter
    EXPECT_LE(PollEdge(false), 3);
    EXPECT_GE(machine.GetClock().Now(), device.edge);
    EXPECT_LT(machine.GetClock().Now(), device.edge + 10 * NANOS_PER_MICRO);
}

TEST_F(PollSkip, AReadNobodyVouchesForInsideTheLoopKeepsEveryPoll) {
    // Each pass makes two port reads, so without skipping, 50 ms takes at least 50 ms / (2 * io)
    // passes.
    const int everyPoll = static_cast<int>(device.edge / (2 * machine.Costs().io));
    EXPECT_GE(PollEdge(true), everyPoll);
    EXPECT_EQ(machine.Stats().pollSkips, 0u);
}

TEST_F(PollSkip, AnEventBeforeTheEdgeStopsTheJumpThere) {
    Nanos firedAt = 0;
    Timer timer(machine.GetClock(), [&] { firedAt = machine.GetClock().Now(); });
    timer.ArmAt(20 * NANOS_PER_MILLI);
    PollEdge(false);
    // Exactly 20 ms: a jump straight to 50 ms would run the handler late.
    EXPECT_EQ(firedAt, 20 * NANOS_PER_MILLI);
    EXPECT_GE(machine.GetClock().Now(), device.edge);
}

}  // namespace
