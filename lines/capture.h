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
#include <optional>

#include "lines/line.h"
#include "lines/line_tap.h"

class CaptureLine : public Line, private LineObserver {
public:
    // out stays open and owned by the caller while the line is in use.
    CaptureLine(Line& inner, std::FILE* out);
    // Writes the END record; the clock must still be there.
    ~CaptureLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;
    // The reason the first record that could not be written failed; 0 when
    // every one was written.
    int WriteError() const { return writeError_; }

private:
    void Sent(uint8_t data) override { WriteByte('>', data); }
    void Received(uint8_t data) override { WriteByte('<', data); }
    void InputsSet(const ModemInputs& inputs) override;
    void OutputsSet(const ModemOutputs& outputs) override;
    void WriteByte(char direction, uint8_t data);
    void Written(int result);

    TappedLine tapped_;
    std::FILE* out_;
    Clock* clock_ = nullptr;
    std::optional<ModemOutputs> outputs_;
    std::optional<ModemInputs> inputs_;
    int writeError_ = 0;
};
