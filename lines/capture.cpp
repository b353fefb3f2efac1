#include "lines/capture.h"

#include <cinttypes>

// Stands between the port and the inner line: what the inner line sends
// reaches the port through it, and what the port sends reaches the inner
// line through its callbacks.
class CaptureLine::Tap : public SerialLineSide {
public:
    Tap(SerialLineSide& port, CaptureLine& owner) : port_(port), owner_(owner) {}

    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override {
        owner_.Write('<', data);
        port_.ReceiveCharacter(data, sentWith);
    }
    void SetModemInputs(const ModemInputs& inputs) override { port_.SetModemInputs(inputs); }
    FrameFormat Format() const override { return port_.Format(); }
    ModemOutputs Outputs() const override { return port_.Outputs(); }

private:
    SerialLineSide& port_;
    CaptureLine& owner_;
};

CaptureLine::CaptureLine(Line& inner, std::FILE* out) : inner_(inner), out_(out) {}

CaptureLine::~CaptureLine() = default;

void CaptureLine::Attach(SerialLineSide& port, Clock& clock) {
    clock_ = &clock;
    tap_ = std::make_unique<Tap>(port, *this);
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        Write('>', data);
        if (tap_->onTransmit) tap_->onTransmit(data, format);
    };
    port.onModemOutputs = [this](const ModemOutputs& outputs) {
        if (tap_->onModemOutputs) tap_->onModemOutputs(outputs);
    };
    inner_.Attach(*tap_, clock);
}

void CaptureLine::Write(char direction, uint8_t data) {
    std::fprintf(out_, "%" PRId64 " %c %02X\n", clock_->Now() / NANOS_PER_MICRO, direction, data);
}
