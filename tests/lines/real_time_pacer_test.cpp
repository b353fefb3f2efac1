// The pacer's promises on a wall clock the test drives: how far the machine
// may run ahead, where an answer is taken, and how often Run wakes.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "lines/paced_delivery.h"
#include "lines/real_time_pacer.h"

namespace {

// What the pacer promises, as the header states it.
constexpr Nanos STEP_AT_9600 = 12 * NANOS_PER_MILLI;
constexpr Nanos CHARACTER_AT_38400 = 10 * NANOS_PER_SECOND / 38400;
constexpr Nanos STEP_AT_38400 = 12 * CHARACTER_AT_38400;
constexpr Nanos CHARACTER_AT_9600 = 10 * NANOS_PER_SECOND / 9600;

// A line whose input arrives at wall times the test sets.
class FakeLine : public RealTimeEndpoint {
public:
    WaitHandle Descriptor() const override { return FAKE_HANDLE; }
    bool OutputPending() const override { return sending; }
    bool Service() override {
        bool came = false;
        while (!arrivals.empty() && arrivals.front() <= *now) arrivals.pop_front(), came = true;
        return came;
    }
    void ServiceOutput() override {}
    Nanos QuietSince() const override { return quietSince; }
    Nanos CharacterTime() const override { return character; }

    static constexpr WaitHandle FAKE_HANDLE = WaitHandle(3);
    const Nanos* now = nullptr;
    std::deque<Nanos> arrivals;
    bool sending = false;
    Nanos quietSince = 0;
    Nanos character = CHARACTER_AT_9600;
};

// Time passes only in its sleeps and waits; a wait ends at the line's next
// arrival.
class FakeWall : public WallClock {
public:
    explicit FakeWall(FakeLine& line) : line_(line) { line_.now = &now; }
    Nanos Now() override { return now; }
    void Sleep(Nanos time) override { now += std::max<Nanos>(time, 0); }
    bool Wait(const std::vector<RealTimeEndpoint*>& endpoints, Nanos timeout, std::vector<bool>& readable) override {
        ++waits;
        readable.assign(endpoints.size(), false);
        const Nanos until = now + std::max<Nanos>(timeout, 0);
        const bool came = !line_.arrivals.empty() && line_.arrivals.front() <= until;
        now = came ? std::max(now, line_.arrivals.front()) : until;
        for (size_t i = 0; i < endpoints.size(); ++i) readable[i] = came && endpoints[i] == &line_;
        return came;
    }

    Nanos now = NANOS_PER_SECOND;
    int waits = 0;

private:
    FakeLine& line_;
};

struct PacerRig {
    PacerRig() : wall(line), pacer(clock, wall) { pacer.Add(line); }
    // A machine that runs to each time the pacer names, in no wall time;
    // the furthest its virtual clock stood ahead of the wall clock.
    Nanos RunFor(Nanos wallTime) {
        const Nanos virtualStart = clock.Now() - wall.now;
        Nanos worst = 0;
        for (const Nanos end = wall.now + wallTime; wall.now < end;) {
            const Nanos next = pacer.Pace(clock.Now(), clock.NextDue());
            worst = std::max(worst, next - wall.now - virtualStart);
            clock.AdvanceTo(next);
        }
        return worst;
    }
    Clock clock;
    FakeLine line;
    FakeWall wall;
    RealTimePacer pacer;
};

TEST(RealTimePacer, TheMachineIsNeverMoreThanAStepAhead) {
    struct Case {
        Nanos character;
        Nanos step;
    };
    for (const Case& c : {Case{CHARACTER_AT_9600, STEP_AT_9600}, Case{CHARACTER_AT_38400, STEP_AT_38400}}) {
        PacerRig rig;
        rig.line.character = c.character;
        // Input now and then: each ends a sleep early.
        for (Nanos t = 0; t < NANOS_PER_SECOND; t += 7 * NANOS_PER_MILLI) rig.line.arrivals.push_back(rig.wall.now + t);
        EXPECT_LE(rig.RunFor(NANOS_PER_SECOND), c.step) << "character time " << c.character;
        EXPECT_GE(rig.pacer.PeakAhead(), c.step - NANOS_PER_MILLI) << "the machine may run a step ahead";
    }
}

// The far end answers what was sent while the machine stands ahead: the
// answer is taken where the machine stands, and the wall clock is taken to
// stand there too, so the machine may run a whole step on from it.
TEST(RealTimePacer, AnAnswerMovesTheOriginToWhereTheMachineStands) {
    PacerRig rig;
    rig.line.sending = true;
    Nanos next = rig.pacer.Pace(rig.clock.Now(), NEVER);  // bytes sent
    rig.line.sending = false;
    rig.line.quietSince = rig.wall.now;
    const Nanos lead = 8 * NANOS_PER_MILLI;
    rig.clock.AdvanceTo(rig.clock.Now() + lead);  // the machine runs ahead
    rig.line.arrivals.push_back(rig.wall.now + 3 * NANOS_PER_MILLI);
    const Nanos machine = rig.clock.Now();
    next = rig.pacer.Pace(machine, NEVER);
    EXPECT_EQ(rig.clock.Now(), machine) << "taken where the machine stands";
    EXPECT_EQ(next, machine + STEP_AT_9600) << "a whole step on from the answer";
}

// Input that is no answer (the line still busy) moves nothing: the machine
// goes on a step from the wall clock.
TEST(RealTimePacer, InputThatAnswersNothingLeavesTheOrigin) {
    PacerRig rig;
    rig.clock.AdvanceTo(rig.clock.Now() + 8 * NANOS_PER_MILLI);
    rig.line.arrivals.push_back(rig.wall.now + 3 * NANOS_PER_MILLI);
    const Nanos wallBefore = rig.wall.now;
    const Nanos next = rig.pacer.Pace(rig.clock.Now(), NEVER);
    EXPECT_EQ(next, rig.clock.Now() - 8 * NANOS_PER_MILLI + (rig.wall.now - wallBefore) + STEP_AT_9600);
}

// Run, the organiser's loop: one wake a batch for a steady input, 4 ms
// while it answers (it sent within a second), 8 ms once it only takes in.
TEST(RealTimePacer, RunWakesOnceABatch) {
    struct Case {
        bool sending;
        double wakesPerSecond;
    };
    for (const Case& c : {Case{true, 250}, Case{false, 125}}) {
        SCOPED_TRACE(c.sending ? "answering" : "taking in");
        PacerRig rig;
        rig.line.sending = c.sending;
        const Nanos start = rig.wall.now;
        for (Nanos t = 0; t < 3 * NANOS_PER_SECOND; t += NANOS_PER_MILLI) rig.line.arrivals.push_back(start + t);
        int wakesAtOne = 0;
        rig.pacer.Run([&] {
            if (wakesAtOne == 0 && rig.wall.now >= start + 2 * NANOS_PER_SECOND) wakesAtOne = rig.wall.waits;
            return rig.wall.now >= start + 3 * NANOS_PER_SECOND;
        });
        EXPECT_NEAR(rig.wall.waits - wakesAtOne, c.wakesPerSecond, c.wakesPerSecond / 10);
    }
}

}  // namespace

// What a line reads, each at its own moment: a CTS that is on again 0.2 ms
// (in wall time) after it went off is off for 0.2 ms of the chip's time,
// after the bytes that came before it; one that comes long after is the
// chip's where the clock stands.
TEST(PacedDelivery, ALineChangeKeepsItsDistanceAndItsPlace) {
    Clock clock;
    Nanos wall = NANOS_PER_SECOND;
    std::vector<std::pair<Nanos, std::string>> seen;
    PacedDelivery delivery(
        clock, [] { return CHARACTER_AT_9600; },
        [&](uint8_t byte) { seen.emplace_back(clock.Now(), std::string(1, static_cast<char>(byte))); },
        [&](const ModemInputs& inputs) { seen.emplace_back(clock.Now(), inputs.cts ? "on" : "off"); },
        [&] { return wall; });
    delivery.Push('a');
    delivery.Push('b');
    delivery.PushInputs(ModemInputs{false, true, true, false});
    wall += 200 * NANOS_PER_MICRO;
    delivery.PushInputs(ModemInputs{true, true, true, false});
    clock.AdvanceTo(10 * NANOS_PER_MILLI);
    wall += NANOS_PER_SECOND;
    delivery.PushInputs(ModemInputs{false, true, true, false});
    clock.AdvanceTo(20 * NANOS_PER_MILLI);
    const std::vector<std::pair<Nanos, std::string>> expected{{0, "a"},
                                                              {CHARACTER_AT_9600, "b"},
                                                              {CHARACTER_AT_9600, "off"},
                                                              {CHARACTER_AT_9600 + 200 * NANOS_PER_MICRO, "on"},
                                                              {10 * NANOS_PER_MILLI, "off"}};
    EXPECT_EQ(seen, expected);
}
