#include "lines/paced_delivery.h"

#include <algorithm>

namespace {
// What the program programs before it sends anything: 9600 bit/s 8N1.
constexpr uint32_t DEFAULT_BITS_PER_SECOND = 9600;
}  // namespace

PacedDelivery::PacedDelivery(Clock& clock, std::function<Nanos()> characterTime, std::function<void(uint8_t)> deliver)
    : clock_(clock),
      characterTime_(std::move(characterTime)),
      deliver_(std::move(deliver)),
      timer_(clock, [this] { DeliverNext(); }) {
    timer_.SetDeferrable();
}

bool PacedDelivery::Push(uint8_t byte) {
    if (Room() == 0) {
        ++dropped_;
        return false;
    }
    queue_.push_back(byte);
    if (!timer_.Armed()) timer_.ArmAt(std::max(nextAt_, clock_.Now()));
    return true;
}

void PacedDelivery::DeliverNext() {
    const uint8_t byte = queue_.front();
    queue_.pop_front();
    nextAt_ = clock_.Now() + characterTime_();
    if (!queue_.empty()) timer_.ArmAt(nextAt_);
    deliver_(byte);
}

FrameFormat FormatOrDefault(const FrameFormat& format) {
    return format.bitTime > 0 ? format : MakeFrameFormat(DEFAULT_BITS_PER_SECOND, 8, Parity::None, 1);
}

Nanos CharacterTimeOf(const FrameFormat& format) { return FormatOrDefault(format).FrameTime(); }
