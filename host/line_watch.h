// What the host front learns from COM1's cable: when something last crossed
// it (a byte either way, a change of the far end's modem lines), and the
// counts the progress line shows.
#pragma once

#include <cstdint>

#include "emulator/virtual_clock.h"
#include "lines/line_tap.h"

class LineWatch : public LineObserver {
public:
    explicit LineWatch(const Clock& clock) : clock_(clock) {}

    void Sent(uint8_t data) override;
    void Received(uint8_t data) override;
    void InputsSet(const ModemInputs& inputs) override;
    // The PC's own lines say nothing of the far end.
    void OutputsSet(const ModemOutputs&) override {}

    Nanos LastActivity() const { return lastActivity_; }
    // Now: how long the line has been quiet, and how long the far end's CTS
    // has been off (0 while it is on).
    Nanos QuietFor() const { return clock_.Now() - lastActivity_; }
    Nanos CtsOffFor() const { return inputs_.cts ? 0 : clock_.Now() - ctsChangedAt_; }
    uint64_t BytesSent() const { return bytesSent_; }
    // Refusals (NAK) from the far end: each one makes a packet go again.
    uint64_t Refusals() const { return refusals_; }

private:
    const Clock& clock_;
    Nanos lastActivity_ = 0;
    uint64_t bytesSent_ = 0;
    uint64_t refusals_ = 0;
    ModemInputs inputs_{};
    Nanos ctsChangedAt_ = 0;
};
