/*
 * Turns the program's prompts and keys into a hold on stops: a RET sets it, the next wait for a
 * key lifts it, and each poll in between checks whether a stop broke it. Hold() records the
 * stopped time that Poll() later measures from.
 */
#include "host/transfer_hold.h"

#include <cstdio>

#include "host/stop_signals.h"
#include "lines/line_report.h"

namespace {

constexpr uint8_t KEY_RETURN = 0x0D;

std::string SecondsOf(Nanos time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time) / NANOS_PER_SECOND);
    return text;
}

}  // namespace

TransferHold::TransferHold(Dos& dos, KeySource& inner, bool realLine, DosWatcher* next)
    : dos_(dos), inner_(inner), realLine_(realLine), next_(next) {
    dos_.watcher = this;
}

TransferHold::~TransferHold() {
    dos_.watcher = nullptr;
    held_ = false;
    HoldStops(false);
}

void TransferHold::End() { Hold(false); }

void TransferHold::Hold(bool hold) {
    if (hold) stoppedBefore_ = StoppedTime();
    // Drops a break noted earlier, so that it is not charged to the new hold.
    TakeBrokenHold();
    held_ = hold;
    HoldStops(hold);
}

void TransferHold::Opened(uint16_t handle, const std::string& hostPath) {
    if (next_ != nullptr) next_->Opened(handle, hostPath);
}

void TransferHold::Closed(uint16_t handle) {
    if (next_ != nullptr) next_->Closed(handle);
}

void TransferHold::KeyAwaited() {
    if (next_ != nullptr) next_->KeyAwaited();
    Hold(false);
}

void TransferHold::KeyWaited(uint8_t key) {
    if (key == KEY_RETURN) Hold(true);
    if (next_ != nullptr) next_->KeyWaited(key);
}

std::optional<uint8_t> TransferHold::Poll() {
    if (held_ && TakeBrokenHold()) {
        const Nanos stopped = StoppedTime() - stoppedBefore_;
        // The time adds up over one hold: a stop of 0.6 s passes, but a second one makes 1.2 s and
        // reaches LineGone.
        if (realLine_ && stopped >= STOP_TOLERANCE) {
            LineGone("hakobu was stopped for " + SecondsOf(stopped) +
                     " in the middle of the transfer, longer than the organiser is sure to wait");
        }
    }
    return inner_.Poll();
}
