// A tap on COM1's cable: wraps a line and writes what crosses it, one record
// per line, each starting with its virtual time in microseconds:
//   "<us> > hh"                 a byte to the far end (hh: two upper-case hex digits)
//   "<us> < hh"                 a byte from the far end
//   "<us> PC DTR=d RTS=r"       the PC's modem outputs, when one of them changes
//   "<us> FAR CTS=c DSR=s DCD=d" the far end's lines as the PC sees them, when one changes
//   "<us> END"                  the capture was closed (the run is over)
// (each flag 0 or 1). lines/capture_records.h reads it back.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>

#include "lines/line.h"

class CaptureLine : public Line {
public:
    // out stays open and owned by the caller while the line is in use.
    CaptureLine(Line& inner, std::FILE* out);
    // Writes the END record; the clock must still be there.
    ~CaptureLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

private:
    class Tap;
    void WriteByte(char direction, uint8_t data);
    void WriteOutputs(const ModemOutputs& outputs);
    void WriteInputs(const ModemInputs& inputs);

    Line& inner_;
    std::FILE* out_;
    Clock* clock_ = nullptr;
    std::unique_ptr<Tap> tap_;
    std::optional<ModemOutputs> outputs_;
    std::optional<ModemInputs> inputs_;
};
