// Real-time mode: the virtual clock follows the wall clock, and the wire
// sets the pace, not the machine. Whatever arrives from the far end:
// - the virtual clock is never ahead of the wall clock by more than one
//   step (Step(): PACE_STEP, 12 ms, at 9600 bit/s and slower; twelve
//   characters on a faster line), and the one step of the machine that
//   crossed it; behind it (the host was stopped) by at most MAX_LAG;
// - the bytes handed to a line and not yet on the wire (its own queue, the
//   kernel's, and what the line's rate has yet to carry) never exceed
//   LINE_SLACK (the chip holds a finished character until the line has
//   room), and a step's bytes stay within it at every rate;
// - what arrives is taken in, in order, where the machine stands when the
//   pacer looks (at most a step after its wall time) and never moves the
//   machine ahead; a line change and what follows it within
//   LINE_CHANGE_HOLD keep their distance in wall time (paced_delivery.h).
//
// With a machine, Pace is asked at the virtual times it names (the machine
// runs between questions without wall time passing):
//
//   state                    waits for                   then
//   -----------------------  --------------------------  -------------------
//   ahead of the wall clock  the wall clock, or input    sleeps on the lines
//   input came               -                           returns: the machine
//                                                        answers from where
//                                                        it stands
//   input answers what was   -                           the origin moves on
//   sent (line quiet for                                 by the lead: the
//   ANSWER_QUIET)                                        wall stands where
//                                                        the machine does
//   answering (an answer     the wall clock within a     lets the machine
//   within ANSWER_WINDOW)    step less ANSWER_STEP       stay ahead
//   awaiting an answer       -                           asks again in
//   (sent, nothing since)                                ANSWER_STEP
//   a line change came       LINE_CHANGE_HOLD, taking    the machine stands
//                            in what follows             still
//   otherwise                -                           asks again in a step
//
// Without a machine (the organiser as a program of its own), Run fires the
// clock's timers in step with the wall clock:
//
//   state                    waits for                   then
//   -----------------------  --------------------------  -------------------
//   sent within              input, the batch's end      services what is
//   ANSWERING_SPELL          (RUN_BATCH after the last   ready; deferrable
//                            wake)                       timers fire together
//   only taking in           the same, STREAM_BATCH      the same
//   a prompt timer due       its time, exactly           sleeps to it
//   nothing due              RUN_WAKE at most            -
#pragma once

#include <functional>
#include <vector>

#include "emulator/machine.h"
#include "emulator/virtual_clock.h"
#include "lines/wait_handle.h"
#include "lines/wall_wait.h"

// Something with a descriptor (a handle on Windows) that the pacer waits on
// and services.
class RealTimeEndpoint {
public:
    virtual ~RealTimeEndpoint() = default;
    // NO_WAIT_HANDLE once there is nothing more to wait for.
    virtual WaitHandle Descriptor() const = 0;
    // Whether input is waited for now (a line flooded beyond its rate is
    // looked at only now and then).
    virtual bool WantsInput() const { return true; }
    // The bytes from the far end dropped for coming faster than the line
    // carries them.
    virtual size_t Overrun() const { return 0; }
    virtual bool OutputPending() const = 0;
    // Moves what can move without blocking: input, queued output, modem
    // lines; true when something came in.
    virtual bool Service() = 0;
    // The same without looking for input (the descriptor had none).
    virtual void ServiceOutput() = 0;
    // A line's sending side: bytes handed to it and not yet on the wire,
    // and those the far end does not hold for sure yet (on TCP, also what
    // the peer has not acknowledged); the most the first ever was.
    virtual size_t Backlog() const { return 0; }
    // The wall time since which the line has carried all it was handed
    // (NEVER while it still carries some).
    virtual Nanos QuietSince() const { return 0; }
    virtual size_t Undelivered() const { return Backlog(); }
    virtual size_t PeakBacklog() const { return 0; }
    // A line's character time (0: not a line, or not known yet).
    virtual Nanos CharacterTime() const { return 0; }
    // The wall time at which a change of the far end's lines was last taken
    // in (0: never).
    virtual Nanos LineChangedAt() const { return 0; }
};

class RealTimePacer : public Pacer {
public:
    explicit RealTimePacer(Clock& clock, WallClock& wall = HostWallClock());

    void Add(RealTimeEndpoint& endpoint) { endpoints_.push_back(&endpoint); }
    void Remove(RealTimeEndpoint& endpoint);
    Nanos Pace(Nanos virtualNow, Nanos nextDue) override;
    // Runs the clock in step with the wall clock until done() holds; done is
    // asked after every wake (a timer, input, a signal).
    void Run(const std::function<bool()>& done);
    // Gives the endpoints up to limit of wall time to send what they hold.
    void Flush(Nanos limit);
    // The furthest the virtual clock was ahead of the wall clock when asked.
    Nanos PeakAhead() const { return peakAhead_; }
    // The pace step: PACE_STEP, shorter on a line faster than 9600 bit/s.
    Nanos Step() const;

    // How far the virtual clock may run ahead of the wall clock, and so the
    // longest a byte that arrived waits before the machine sees it (a few
    // characters at 9600 bit/s: one wake for several bytes).
    static constexpr Nanos PACE_STEP = 12 * NANOS_PER_MILLI;
    // On a faster line the step is STEP_CHARACTERS of its character time, so
    // that what a step hands the line stays within LINE_SLACK and the wire
    // never runs dry between steps (a step of 3.1 ms at 38400 bit/s).
    static constexpr int STEP_CHARACTERS = 12;
    // Once a change of the far end's lines has been taken in, the machine
    // stands where it is for this long, taking in what follows at its own
    // distance from the change: a CTS that is on again 0.2 ms later is off
    // for 0.2 ms of the machine's time.
    static constexpr Nanos LINE_CHANGE_HOLD = 2 * NANOS_PER_MILLI;
    // Answers go out and come in at their wall time. Once the line has gone
    // quiet after bytes were sent, until input comes, the machine keeps
    // within ANSWER_STEP of the wall clock, so the far end's answer is taken
    // in where it arrived; after that answer, until the machine has handed
    // the line a byte (its own answer), a machine at the step's end waits
    // only ANSWER_STEP, not the whole step, so its answer leaves as soon as
    // the program has written it. Each for ANSWER_WINDOW at most; otherwise
    // (streams, echoes, chatter) one wake a step.
    static constexpr Nanos ANSWER_WINDOW = 100 * NANOS_PER_MILLI;
    static constexpr Nanos ANSWER_STEP = NANOS_PER_MILLI;
    // The far end's quickest answer comes this long after the line went
    // quiet, or later.
    static constexpr Nanos ANSWER_QUIET = 2 * NANOS_PER_MILLI;
    // The most a line holds that is not yet on the wire: what a step's
    // characters take (so the wire does not run dry between steps) and a
    // few more, half of the 32 the organiser still takes after it drops CTS.
    static constexpr size_t LINE_SLACK = 16;
    // A virtual clock further behind than this (the host was stopped) is
    // moved on rather than raced through, which would burst the line.
    static constexpr Nanos MAX_LAG = 100 * NANOS_PER_MILLI;
    // The longest Run sleeps without a timer due.
    static constexpr Nanos RUN_WAKE = 100 * NANOS_PER_MILLI;
    // Run wakes at most once per batch for what arrived (read in one go)
    // and for deferrable timers (fired together, each at its own virtual
    // time). While the device answers (it sent something within
    // ANSWERING_SPELL), the batch is no longer than its quickest answer (3 ms
    // and a character after it takes the byte answered), so an answer armed
    // by a deferred timer is not yet due when it is armed, and is slept to
    // exactly. In a stream it only takes (nothing sent for that long), the
    // batch is longer: a wake per eight bytes at 960 bytes/s, its CTS drop
    // at most as late, well within the 32 bytes it takes after dropping it;
    // an answer that then comes may leave up to 4 ms late, once.
    static constexpr Nanos RUN_BATCH = 4 * NANOS_PER_MILLI;
    static constexpr Nanos STREAM_BATCH = 8 * NANOS_PER_MILLI;
    static constexpr Nanos ANSWERING_SPELL = NANOS_PER_SECOND;

private:
    Nanos VirtualFromWall();
    // Whether an endpoint holds bytes it has yet to hand to the system.
    bool OutputPending() const;
    // Services every endpoint; true when something came in.
    bool ServiceAll();
    // Whether the machine's answer to input is still to come, and whether
    // the far end's answer to what was sent is.
    bool Answering() const { return answerAt_ > 0 && wall_.Now() - answerAt_ < ANSWER_WINDOW; }
    bool AwaitingAnswer() const { return !sentNow_ && SentSinceInput(); }
    // Bytes were sent, within ANSWER_WINDOW, and nothing has come since.
    bool SentSinceInput() const { return sentAt_ > inputAt_ && wall_.Now() - sentAt_ < ANSWER_WINDOW; }
    void ServiceOutput();
    // Input came: an answer to what was sent, when one was awaited.
    void NoteInput();
    // Whether what just came answers what was sent: the first input since
    // bytes were sent, once the line has carried them all and been quiet
    // for ANSWER_QUIET (an echo or a line change in a stream comes while
    // the line still carries more, or just as it runs out).
    bool AnswerToSent() const;
    // An answer came while the machine stood ahead of the wall clock: the
    // wall clock is taken to stand where the machine does.
    void StandAt(Nanos virtualNow);
    // Starts a hold for the line changes taken in since the last look.
    void NoteLineChanges();
    Nanos HoldLeft() const { return holdEnd_ - wall_.Now(); }
    // Sleeps, on nothing, until the wall clock reaches a virtual time.
    void SleepUntil(Nanos virtualTime);
    // Services each endpoint, reading only those that Wait found readable;
    // true when something came in.
    bool ServiceReady();
    bool Wait(Nanos timeout) { return wall_.Wait(endpoints_, timeout, readable_); }

    Clock& clock_;
    WallClock& wall_;
    // Keeps a timer due within PACE_STEP, so that a polling loop's clock jump
    // stops there and the pacer is asked again.
    Timer step_;
    std::vector<RealTimeEndpoint*> endpoints_;
    std::vector<bool> readable_;
    Nanos wallOrigin_;
    Nanos virtualOrigin_;
    Nanos peakAhead_ = 0;
    // Wall times of the last input, of the last look that found bytes sent
    // (and whether this one did), and of an answer to them (0: none).
    Nanos inputAt_ = 0;
    Nanos sentAt_ = 0;
    bool sentNow_ = false;
    Nanos answerAt_ = 0;
    // The last line change seen, and the end of the hold it started.
    Nanos lineChangeSeen_ = 0;
    Nanos holdEnd_ = 0;
};
