// A tap on COM1's cable: wraps a line and writes each byte that crosses it,
// one per line, as "<virtual microseconds> > hh" for a byte to the far end or
// "<virtual microseconds> < hh" for one from it (hh: two upper-case hex digits).
#pragma once

#include <cstdio>
#include <memory>

#include "lines/line.h"

class CaptureLine : public Line {
public:
    // out stays open and owned by the caller while the line is in use.
    CaptureLine(Line& inner, std::FILE* out);
    ~CaptureLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

private:
    class Tap;
    void Write(char direction, uint8_t data);

    Line& inner_;
    std::FILE* out_;
    Clock* clock_ = nullptr;
    std::unique_ptr<Tap> tap_;
};
