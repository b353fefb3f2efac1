#include "host/give_up.h"

#include <algorithm>

GiveUpKeySource::GiveUpKeySource(KeySource& inner, const Clock& clock, const LineWatch& line, Nanos limit,
                                 std::function<void()> announce)
    : inner_(inner), clock_(clock), line_(line), limit_(limit), announce_(std::move(announce)), lastKey_(clock.Now()) {}

std::optional<uint8_t> GiveUpKeySource::Poll() {
    if (const auto key = inner_.Poll()) {
        lastKey_ = clock_.Now();
        return key;
    }
    if (clock_.Now() - std::max(lastKey_, line_.LastActivity()) < limit_) return std::nullopt;
    lastKey_ = clock_.Now();
    announce_();
    return Keyboard::ESC;
}

std::optional<uint8_t> GiveUpKeySource::Wait() {
    const auto key = inner_.Wait();
    lastKey_ = clock_.Now();
    return key;
}
