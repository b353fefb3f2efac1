#include <gtest/gtest.h>

#include "emulator/machine.h"
#include "link/clock.h"
#include "link/link.h"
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

// Opens the direct link, sends a few bytes while the far end answers, and
// closes it: what the line saw, with its times, and the bytes the PC read.
struct Exchange {
    std::vector<std::pair<Nanos, uint8_t>> wire;
    std::vector<uint8_t> read;
    RestingState after;
};

void RunExchange(MachineFixture& f, Exchange& e) {
    ClockStartup();
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    f.line.SendBytesAt(f.Now() + 3 * NANOS_PER_MILLI, {'o', 'k'});
    for (uint8_t b : {'a', 'b', 'c'}) ASSERT_EQ(LinkSendByte(b), 0);
    for (int i = 0; i < 2; ++i) {
        uint8_t b = 0;
        ASSERT_EQ(LinkReceiveByte(&b), 0);
        e.read.push_back(b);
    }
    LinkClose();
    f.machine.WaitUntil([] { return false; }, f.Now() + 5 * NANOS_PER_MILLI);
    for (const LineCharacter& c : f.line.Received()) e.wire.emplace_back(c.at, c.data);
    e.after = f.Resting();
}

// A machine reset after a run (its port left at another rate, a vector
// changed, time gone by) runs the same exchange as a new one: the same
// bytes at the same times, the same state left behind.
TEST(MachineReset, AResetMachineRunsAsANewOne) {
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        Exchange fresh;
        Nanos freshStart = 0;
        {
            MachineFixture f(kind);
            freshStart = f.Now();
            RunExchange(f, fresh);
        }
        MachineFixture used(kind);
        Exchange first;
        RunExchange(used, first);
        ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "1E72X"), 0);
        LinkClose();
        used.machine.GetMemory().Write16(0x0C * 4, 0x1234);
        used.machine.GetClock().Advance(NANOS_PER_SECOND);
        used.Reset();
        EXPECT_EQ(used.Now(), freshStart);
        EXPECT_TRUE(used.line.Received().empty());
        Exchange again;
        RunExchange(used, again);
        EXPECT_EQ(again.wire, fresh.wire);
        EXPECT_EQ(again.read, fresh.read);
        EXPECT_EQ(again.after, fresh.after);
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
