#include "lines/capture.h"

#include <cinttypes>

CaptureLine::CaptureLine(Line& inner, std::FILE* out) : tapped_(inner, *this), out_(out) {}

CaptureLine::~CaptureLine() {
    if (clock_ != nullptr) std::fprintf(out_, "%" PRId64 " END\n", clock_->Now() / NANOS_PER_MICRO);
}

void CaptureLine::Attach(SerialLineSide& port, Clock& clock) {
    clock_ = &clock;
    tapped_.Attach(port, clock);
}

void CaptureLine::WriteByte(char direction, uint8_t data) {
    std::fprintf(out_, "%" PRId64 " %c %02X\n", clock_->Now() / NANOS_PER_MICRO, direction, data);
}

void CaptureLine::OutputsSet(const ModemOutputs& outputs) {
    if (outputs_ && outputs_->dtr == outputs.dtr && outputs_->rts == outputs.rts) return;
    outputs_ = outputs;
    std::fprintf(out_, "%" PRId64 " PC DTR=%d RTS=%d\n", clock_->Now() / NANOS_PER_MICRO, outputs.dtr, outputs.rts);
}

void CaptureLine::InputsSet(const ModemInputs& inputs) {
    if (inputs_ && inputs_->cts == inputs.cts && inputs_->dsr == inputs.dsr && inputs_->dcd == inputs.dcd) return;
    inputs_ = inputs;
    std::fprintf(out_, "%" PRId64 " FAR CTS=%d DSR=%d DCD=%d\n", clock_->Now() / NANOS_PER_MICRO, inputs.cts,
                 inputs.dsr, inputs.dcd);
}
