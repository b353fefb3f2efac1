#include "lines/line_tap.h"

// Stands for the port towards the inner line: what the inner line hands the
// port passes through it, and the port's output pins reach the inner line
// through its callbacks.
class TappedLine::Tap : public SerialLineSide {
public:
    Tap(SerialLineSide& port, LineObserver& observer) : port_(port), observer_(observer) {}

    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override {
        observer_.Received(data);
        port_.ReceiveCharacter(data, sentWith);
    }
    void SetModemInputs(const ModemInputs& inputs) override {
        observer_.InputsSet(inputs);
        port_.SetModemInputs(inputs);
    }
    FrameFormat Format() const override { return port_.Format(); }
    ModemOutputs Outputs() const override { return port_.Outputs(); }

private:
    SerialLineSide& port_;
    LineObserver& observer_;
};

TappedLine::TappedLine(Line& inner, LineObserver& observer) : inner_(inner), observer_(observer) {}

TappedLine::~TappedLine() = default;

void TappedLine::Attach(SerialLineSide& port, Clock& clock) {
    tap_ = std::make_unique<Tap>(port, observer_);
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        observer_.Sent(data);
        if (tap_->onTransmit) tap_->onTransmit(data, format);
    };
    port.onModemOutputs = [this](const ModemOutputs& outputs) {
        observer_.OutputsSet(outputs);
        if (tap_->onModemOutputs) tap_->onModemOutputs(outputs);
    };
    port.takesCharacter = [this] { return tap_->LineTakesCharacter(); };
    observer_.OutputsSet(port.Outputs());
    inner_.Attach(*tap_, clock);
}
