#include "lines/capture.h"

#include <cinttypes>

#include "emulator/written_file.h"

CaptureLine::CaptureLine(Line& inner, std::FILE* out) : tapped_(inner, *this), out_(out) {}

CaptureLine::~CaptureLine() {
    if (clock_ != nullptr) Written(std::fprintf(out_, "%" PRId64 " END\n", clock_->Now() / NANOS_PER_MICRO));
}

// Each record is handed to the system as it is made, so that a run that is
// killed still leaves its capture (the same on every C runtime: Windows'
// refuses line buffering).
void CaptureLine::Written(int result) {
    if (result >= 0) result = std::fflush(out_);
    if (writeError_ == 0) writeError_ = WriteFailure(result);
}

void CaptureLine::Attach(SerialLineSide& port, Clock& clock) {
    clock_ = &clock;
    tapped_.Attach(port, clock);
}

void CaptureLine::WriteByte(char direction, uint8_t data) {
    Written(std::fprintf(out_, "%" PRId64 " %c %02X\n", clock_->Now() / NANOS_PER_MICRO, direction, data));
}

void CaptureLine::OutputsSet(const ModemOutputs& outputs) {
    if (outputs_ && outputs_->dtr == outputs.dtr && outputs_->rts == outputs.rts) return;
    outputs_ = outputs;
    Written(std::fprintf(out_, "%" PRId64 " PC DTR=%d RTS=%d\n", clock_->Now() / NANOS_PER_MICRO, outputs.dtr,
                         outputs.rts));
}

void CaptureLine::InputsSet(const ModemInputs& inputs) {
    if (inputs_ && inputs_->cts == inputs.cts && inputs_->dsr == inputs.dsr && inputs_->dcd == inputs.dcd) return;
    inputs_ = inputs;
    Written(std::fprintf(out_, "%" PRId64 " FAR CTS=%d DSR=%d DCD=%d\n", clock_->Now() / NANOS_PER_MICRO, inputs.cts,
                         inputs.dsr, inputs.dcd));
}
