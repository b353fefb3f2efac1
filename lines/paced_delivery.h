// Bytes that came off a real line in a bunch (a read returns what the kernel
// has buffered) handed on one per character time on a clock, as they would
// come off a cable: the receiving chip holds one character, and more in one
// instant would overrun it. A far end that sends faster than the line's
// rate (a TCP peer or a pseudo-terminal has no rate of its own) fills the
// queue; what comes beyond it is dropped and counted, as a UART overruns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class PacedDelivery {
public:
    // characterTime gives the current frame time (taken again for each byte).
    PacedDelivery(Clock& clock, std::function<Nanos()> characterTime, std::function<void(uint8_t)> deliver);

    // False when the queue is full and the byte is dropped.
    bool Push(uint8_t byte);
    // How many more bytes it takes before it drops them.
    size_t Room() const { return CAPACITY - queue_.size(); }
    size_t Waiting() const { return queue_.size(); }
    size_t Dropped() const { return dropped_; }

    static constexpr size_t CAPACITY = 4096;

private:
    void DeliverNext();

    Clock& clock_;
    std::function<Nanos()> characterTime_;
    std::function<void(uint8_t)> deliver_;
    std::deque<uint8_t> queue_;
    Timer timer_;
    Nanos nextAt_ = 0;
    size_t dropped_ = 0;
};

// A chip's format, or 9600 bit/s 8N1 (what the program programs) while the
// chip has no bit clock yet.
FrameFormat FormatOrDefault(const FrameFormat& format);
Nanos CharacterTimeOf(const FrameFormat& format);
