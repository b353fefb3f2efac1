#include "host/key_sources.h"

#include "host/stop_signals.h"

namespace {

constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t CSI_INTRODUCER = '[';
constexpr uint8_t SS3_INTRODUCER = 'O';
constexpr uint8_t FINAL_FIRST = 0x40;
constexpr uint8_t FINAL_LAST = 0x7E;

// The index just past the sequence that starts at an ESC at start, or start
// itself when no cursor or function key sequence starts there.
size_t SequenceEnd(const std::deque<uint8_t>& bytes, size_t start) {
    if (start + 1 >= bytes.size()) return start;
    const uint8_t introducer = bytes[start + 1];
    if (introducer == SS3_INTRODUCER) return start + 2 < bytes.size() ? start + 3 : start;
    if (introducer != CSI_INTRODUCER) return start;
    for (size_t i = start + 2; i < bytes.size(); ++i) {
        if (bytes[i] >= FINAL_FIRST && bytes[i] <= FINAL_LAST) return i + 1;
    }
    return start;
}

}  // namespace

void DropTerminalSequences(std::deque<uint8_t>& bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != Keyboard::ESC) continue;
        const size_t end = SequenceEnd(bytes, i);
        if (end == i) continue;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        --i;
    }
}

std::optional<uint8_t> DescriptorKeySource::Take() {
    if (keys_.empty()) return std::nullopt;
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<uint8_t> DescriptorKeySource::Poll() {
    ThrowIfStopped();
    if (keys_.empty() && !ended_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextLook_) {
            nextLook_ = now + POLL_INTERVAL;
            Fill(0);
        }
    }
    return Take();
}

void DescriptorKeySource::SetWaitLimit(std::chrono::milliseconds limit, std::function<void()> onGiveUp) {
    waitLimit_ = limit;
    onGiveUp_ = std::move(onGiveUp);
}

std::optional<uint8_t> DescriptorKeySource::Wait() {
    using std::chrono::steady_clock;
    const auto deadline = waitLimit_ ? steady_clock::now() + *waitLimit_ : steady_clock::time_point::max();
    while (keys_.empty() && !ended_) {
        ThrowIfStopped();
        if (!waitLimit_) {
            Fill(-1);
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            if (onGiveUp_) onGiveUp_();
            return Keyboard::ESC;
        }
        Fill(static_cast<int>(left.count()));
    }
    ThrowIfStopped();
    return Take();
}

std::optional<uint8_t> AnswerYesKeySource::Poll() {
    ThrowIfStopped();
    return polls_ != nullptr ? polls_->Poll() : std::nullopt;
}

std::optional<uint8_t> AnswerYesKeySource::Wait() {
    ThrowIfStopped();
    return KEY_RETURN;
}
