// A tap on COM1's cable that tells an observer what crosses it: bytes either
// way and the modem lines of both ends (the port's as they are when the tap
// is attached, then each setting), each as it happens, on the machine's
// clock. The bytes and lines pass through unchanged.
#pragma once

#include <memory>

#include "lines/line.h"

class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void Sent(uint8_t data) = 0;                       // a byte to the far end
    virtual void Received(uint8_t data) = 0;                   // a byte from it
    virtual void InputsSet(const ModemInputs& inputs) = 0;     // the far end's lines, as the port sees them
    virtual void OutputsSet(const ModemOutputs& outputs) = 0;  // the port's own
};

class TappedLine : public Line {
public:
    // The observer outlives the line.
    TappedLine(Line& inner, LineObserver& observer);
    ~TappedLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

private:
    class Tap;

    Line& inner_;
    LineObserver& observer_;
    std::unique_ptr<Tap> tap_;
};
