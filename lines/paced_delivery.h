// What comes off a real line, handed to the chip in order and each at its
// own moment: bytes that came in a bunch (a read returns what the kernel has
// buffered) one per character time, as they would come off a cable (the
// receiving chip holds one character, and more in one instant would overrun
// it), and the far end's line changes in their place among them. A far end
// that sends faster than the line's rate (a TCP peer or a pseudo-terminal
// has no rate of its own) fills the queue; bytes beyond it are dropped and
// counted, as a UART overruns; line changes are never dropped. What came
// within RealTimePacer::LINE_CHANGE_HOLD of what came before it keeps its
// distance from that in wall time (while the pacer holds the machine for a
// line change, a CTS that is off for 0.2 ms is off for 0.2 ms of the
// machine's time, not until the next look); anything else is taken at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class PacedDelivery {
public:
    // characterTime gives the current frame time (taken again for each
    // byte); setInputs applies the far end's line changes; wallNow is the
    // wall clock that times what arrives.
    PacedDelivery(Clock& clock, std::function<Nanos()> characterTime, std::function<void(uint8_t)> deliver,
                  std::function<void(const ModemInputs&)> setInputs = {}, std::function<Nanos()> wallNow = {});

    // False when the queue is full and the byte is dropped.
    bool Push(uint8_t byte);
    void PushInputs(const ModemInputs& inputs);
    // How many more bytes it takes before it drops them.
    size_t Room() const { return queue_.size() < CAPACITY ? CAPACITY - queue_.size() : 0; }
    size_t Waiting() const { return queue_.size(); }
    size_t Dropped() const { return dropped_; }

    static constexpr size_t CAPACITY = 4096;
    // What arrives this soon after the last arrival came with it: the wake
    // that read the first half of a far end's blink may find its second
    // half not yet in, a few microseconds later.
    static constexpr Nanos ARRIVAL_RESOLUTION = 50 * NANOS_PER_MICRO;

private:
    // Not before its arrival's virtual time; a line change that follows one
    // not before its distance from it (gap) after that one reached the chip.
    struct Item {
        Nanos notBefore;
        Nanos gap;
        bool isByte;
        uint8_t byte;
        ModemInputs inputs;
    };
    void Queue(Item item);
    // The virtual time that what arrives now stands for.
    Nanos ArrivalTime();
    void ArmNext();
    void DeliverNext();

    Clock& clock_;
    std::function<Nanos()> characterTime_;
    std::function<void(uint8_t)> deliver_;
    std::function<void(const ModemInputs&)> setInputs_;
    std::function<Nanos()> wallNow_;
    std::deque<Item> queue_;
    Timer timer_;
    Nanos nextAt_ = 0;  // when the chip can take the next byte
    // The wall and virtual times of the last arrival.
    Nanos lastWall_ = NEVER;
    Nanos lastVirtual_ = 0;
    // The wall distance of the last arrival from the one before (0: far).
    Nanos lastGap_ = 0;
    bool lastWasChange_ = false;
    Nanos deliveredAt_ = 0;
    size_t dropped_ = 0;
};

// A chip's format, or 9600 bit/s 8N1 (what the program programs) while the
// chip has no bit clock yet.
FrameFormat FormatOrDefault(const FrameFormat& format);
Nanos CharacterTimeOf(const FrameFormat& format);
