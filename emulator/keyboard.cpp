/*
 * Merges queued keys with a live source. Scheduled keys whose time has come move behind the typed
 * ones before Poll or TakeCtrlC looks, and the source is asked only when that queue is empty.
 * WaitFromSource looks at the source alone, so queued keys have to be fetched with Poll first.
 */
#include "emulator/keyboard.h"

#include <algorithm>

void Keyboard::Type(const char* keys) {
    for (const char* k = keys; *k != '\0'; ++k) Type(static_cast<uint8_t>(*k));
}

void Keyboard::TypeAt(Nanos when, uint8_t key) {
    // upper_bound places a key after others of the same time, so equal times keep the order of the
    // calls.
    const auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), when,
                                     [](Nanos t, const auto& entry) { return t < entry.first; });
    scheduled_.insert(at, {when, key});
}

void Keyboard::TakeDueKeys() {
    while (!scheduled_.empty() && scheduled_.front().first <= clock_.Now()) {
        typed_.push_back(scheduled_.front().second);
        scheduled_.pop_front();
    }
}

bool Keyboard::TakeCtrlC() {
    TakeDueKeys();
    if (typed_.empty() && source_ != nullptr) {
        // A polled key is parked in typed_, so one that is not Ctrl-C is still there for Poll.
        if (const auto key = source_->Poll()) typed_.push_back(*key);
    }
    if (typed_.empty() || typed_.front() != CTRL_C) return false;
    typed_.pop_front();
    return true;
}

std::optional<uint8_t> Keyboard::Poll() {
    TakeDueKeys();
    if (!typed_.empty()) {
        const uint8_t key = typed_.front();
        typed_.pop_front();
        return key;
    }
    if (source_ != nullptr) return source_->Poll();
    return std::nullopt;
}

Nanos Keyboard::NextScriptedKey() const { return scheduled_.empty() ? NEVER : scheduled_.front().first; }

std::optional<uint8_t> Keyboard::WaitFromSource(const std::function<void()>& idle) {
    if (source_ != nullptr && !ended_) {
        while (idle && source_->Live()) {
            if (const auto key = source_->Poll()) return key;
            idle();
        }
        if (const auto key = source_->Wait()) return key;
        // The end is remembered, so later waits return ESC without asking the source.
        ended_ = true;
    }
    return ESC;
}
