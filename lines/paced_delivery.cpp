/*
 * Queues what arrives, stamps it with a virtual time and lets one timer hand it over in order.
 * ArrivalTime turns wall distances into virtual ones, ArmNext picks the moment for the front item,
 * and DeliverNext passes it on and arms for the one behind.
 */
#include "lines/paced_delivery.h"

#include <algorithm>

#include "lines/real_time_pacer.h"

namespace {
// What the program programs before it sends anything: 9600 bit/s 8N1.
constexpr uint32_t DEFAULT_BITS_PER_SECOND = 9600;
}  // namespace

PacedDelivery::PacedDelivery(Clock& clock, std::function<Nanos()> characterTime, std::function<void(uint8_t)> deliver,
                             std::function<void(const ModemInputs&)> setInputs, std::function<Nanos()> wallNow)
    : clock_(clock),
      characterTime_(std::move(characterTime)),
      deliver_(std::move(deliver)),
      setInputs_(std::move(setInputs)),
      wallNow_(wallNow ? std::move(wallNow) : WallNow),
      timer_(clock, [this] { DeliverNext(); }) {
    timer_.SetDeferrable();
}

bool PacedDelivery::Push(uint8_t byte) {
    // Waiting line changes take up room too. A dropped byte returns before ArrivalTime, so it does
    // not count as an arrival.
    if (Room() == 0) {
        ++dropped_;
        return false;
    }
    Queue(Item{ArrivalTime(), 0, true, byte, {}});
    lastWasChange_ = false;
    return true;
}

// A change with nothing before it that is due now is the chip's at once.
void PacedDelivery::PushInputs(const ModemInputs& inputs) {
    const Nanos at = ArrivalTime();
    // ArrivalTime has just set lastGap_, so it must run first; a byte in between clears the gap.
    const Nanos gap = lastWasChange_ ? lastGap_ : 0;
    lastWasChange_ = true;
    if (queue_.empty() && at <= clock_.Now() && setInputs_) setInputs_(inputs);
    else Queue(Item{at, gap, false, 0, inputs});
}

Nanos PacedDelivery::ArrivalTime() {
    const Nanos wall = wallNow_();
    const bool near = lastWall_ != NEVER && wall - lastWall_ < RealTimePacer::LINE_CHANGE_HOLD;
    const Nanos apart = wall - lastWall_ < ARRIVAL_RESOLUTION ? 0 : wall - lastWall_;
    lastGap_ = near ? apart : 0;
    // An arrival 200 µs after one that stood for virtual 5000 µs stands for 5200 µs, or for the
    // clock's time if that is later.
    lastVirtual_ = near ? std::max(clock_.Now(), lastVirtual_ + apart) : clock_.Now();
    lastWall_ = wall;
    return lastVirtual_;
}

void PacedDelivery::Queue(Item item) {
    queue_.push_back(item);
    if (!timer_.Armed()) ArmNext();
}

void PacedDelivery::ArmNext() {
    const Item& next = queue_.front();
    // The latest bound wins; only bytes wait for nextAt_, and the clock's time keeps the timer out
    // of the past.
    timer_.ArmAt(std::max({next.notBefore, deliveredAt_ + next.gap, next.isByte ? nextAt_ : 0, clock_.Now()}));
}

void PacedDelivery::DeliverNext() {
    const Item item = queue_.front();
    queue_.pop_front();
    deliveredAt_ = clock_.Now();
    if (item.isByte) nextAt_ = clock_.Now() + characterTime_();
    // Popped and rearmed before the handlers run, so a handler that pushes finds the queue and
    // timer consistent.
    if (!queue_.empty()) ArmNext();
    if (item.isByte) deliver_(item.byte);
    else if (setInputs_) setInputs_(item.inputs);
}

FrameFormat FormatOrDefault(const FrameFormat& format) {
    return format.bitTime > 0 ? format : MakeFrameFormat(DEFAULT_BITS_PER_SECOND, 8, Parity::None, 1);
}

// At the default, 10 bits at 9600 bit/s take about 1.04 ms.
Nanos CharacterTimeOf(const FrameFormat& format) { return FormatOrDefault(format).FrameTime(); }
