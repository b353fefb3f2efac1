#include "host/line_watch.h"

#include "link/control_bytes.h"

void LineWatch::Sent(uint8_t) {
    lastActivity_ = clock_.Now();
    ++bytesSent_;
}

void LineWatch::Received(uint8_t data) {
    lastActivity_ = clock_.Now();
    if (data == NAK) ++refusals_;
}

void LineWatch::InputsSet(const ModemInputs& inputs) {
    if (inputs == inputs_) return;
    if (inputs.cts != inputs_.cts) ctsChangedAt_ = clock_.Now();
    inputs_ = inputs;
    lastActivity_ = clock_.Now();
}
