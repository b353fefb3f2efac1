#include "lines/capture.h"

#include <cinttypes>

// Stands between the port and the inner line: what the inner line sends
// reaches the port through it, and what the port sends reaches the inner
// line through its callbacks.
class CaptureLine::Tap : public SerialLineSide {
public:
    Tap(SerialLineSide& port, CaptureLine& owner) : port_(port), owner_(owner) {}

    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override {
        owner_.WriteByte('<', data);
        port_.ReceiveCharacter(data, sentWith);
    }
    void SetModemInputs(const ModemInputs& inputs) override {
        owner_.WriteInputs(inputs);
        port_.SetModemInputs(inputs);
    }
    FrameFormat Format() const override { return port_.Format(); }
    ModemOutputs Outputs() const override { return port_.Outputs(); }

private:
    SerialLineSide& port_;
    CaptureLine& owner_;
};

CaptureLine::CaptureLine(Line& inner, std::FILE* out) : inner_(inner), out_(out) {}

CaptureLine::~CaptureLine() {
    if (clock_ != nullptr) std::fprintf(out_, "%" PRId64 " END\n", clock_->Now() / NANOS_PER_MICRO);
}

void CaptureLine::Attach(SerialLineSide& port, Clock& clock) {
    clock_ = &clock;
    tap_ = std::make_unique<Tap>(port, *this);
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        WriteByte('>', data);
        if (tap_->onTransmit) tap_->onTransmit(data, format);
    };
    port.onModemOutputs = [this](const ModemOutputs& outputs) {
        WriteOutputs(outputs);
        if (tap_->onModemOutputs) tap_->onModemOutputs(outputs);
    };
    WriteOutputs(port.Outputs());
    inner_.Attach(*tap_, clock);
}

void CaptureLine::WriteByte(char direction, uint8_t data) {
    std::fprintf(out_, "%" PRId64 " %c %02X\n", clock_->Now() / NANOS_PER_MICRO, direction, data);
}

void CaptureLine::WriteOutputs(const ModemOutputs& outputs) {
    if (outputs_ && outputs_->dtr == outputs.dtr && outputs_->rts == outputs.rts) return;
    outputs_ = outputs;
    std::fprintf(out_, "%" PRId64 " PC DTR=%d RTS=%d\n", clock_->Now() / NANOS_PER_MICRO, outputs.dtr, outputs.rts);
}

void CaptureLine::WriteInputs(const ModemInputs& inputs) {
    if (inputs_ && inputs_->cts == inputs.cts && inputs_->dsr == inputs.dsr && inputs_->dcd == inputs.dcd) return;
    inputs_ = inputs;
    std::fprintf(out_, "%" PRId64 " FAR CTS=%d DSR=%d DCD=%d\n", clock_->Now() / NANOS_PER_MICRO, inputs.cts,
                 inputs.dsr, inputs.dcd);
}
