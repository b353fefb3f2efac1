// An 8254 (or 8253) programmable interval timer: three 16-bit down counters
// and a control port. The model keeps the control word (counter select,
// counter latch command, LSB / MSB / LSB-then-MSB access, modes 0-5), the
// latch and the read and write byte order. Counts are computed from the
// virtual clock when read; nothing is scheduled.
//
// The counting follows the data sheet where the program can see it: mode 2
// counts N, N-1, ... 1 and reloads (odd counts appear); mode 3 counts down by
// two (N, N-2, ... 2 for an even N; N-1 ... 0 then N-1 ... 2 for an odd one),
// so every count read is even; modes 0 and 4 count down and wrap through
// FFFFh. Every gate is taken as held high, and modes 1 and 5 count as though
// triggered when the count was written. A count takes effect when written,
// also mid-period in modes 2 and 3, where the chip would wait for the period
// to end. Left out: BCD counting, the 8254's read-back command, the output
// pins other than the period of a periodic mode, and the one-clock load delay.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "emulator/port_device.h"
#include "emulator/virtual_clock.h"

class I8254 : public PortDevice {
public:
    static constexpr uint8_t COUNTERS = 3;
    // Register indexes: the A1-A0 address lines.
    static constexpr uint8_t REG_CONTROL = 3;  // counters are registers 0 to 2

    static constexpr uint8_t CW_SC_SHIFT = 6;  // counter select
    static constexpr uint8_t CW_SC_READ_BACK = 3;
    static constexpr uint8_t CW_RW_MASK = 0x30;
    static constexpr uint8_t CW_RW_LATCH = 0x00;  // counter latch command
    static constexpr uint8_t CW_RW_LSB = 0x10;
    static constexpr uint8_t CW_RW_MSB = 0x20;
    static constexpr uint8_t CW_RW_BOTH = 0x30;  // LSB then MSB
    static constexpr uint8_t CW_MODE_MASK = 0x0E;
    static constexpr uint8_t CW_MODE_SHIFT = 1;
    static constexpr uint8_t CW_BCD = 0x01;

    static constexpr uint8_t MODE_TERMINAL_COUNT = 0;
    static constexpr uint8_t MODE_ONE_SHOT = 1;
    static constexpr uint8_t MODE_RATE_GENERATOR = 2;
    static constexpr uint8_t MODE_SQUARE_WAVE = 3;
    static constexpr uint8_t MODE_SOFTWARE_STROBE = 4;
    static constexpr uint8_t MODE_HARDWARE_STROBE = 5;

    I8254(Clock& clock, uint32_t inputHz);

    // Output pins of the periodic modes: the period of the counter's output
    // wave, given whenever a count is loaded (0 in a mode that is not periodic).
    std::array<std::function<void(Nanos period)>, COUNTERS> onOutputPeriod;

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t reg, uint8_t value) override;

    // Views without side effects (a read through the ports may have some).
    uint16_t Count(uint8_t counter) const { return CurrentCount(counters_[counter]); }
    uint8_t Mode(uint8_t counter) const { return ModeOf(counters_[counter]); }
    // When a periodic counter's output next starts a period (the rising edge
    // a timer interrupt is taken on), after now; NEVER in the other modes.
    Nanos NextPeriodStart(uint8_t counter) const;

private:
    struct Counter {
        uint8_t control = 0;   // RW, mode and BCD bits of its last control word
        uint32_t initial = 0;  // count being counted, 1 to 65536 (0 written = 65536)
        Nanos loadedAt = 0;    // when counting from it began
        bool counting = false;
        uint16_t held = 0;  // the count while not counting
        bool latched = false;
        uint16_t latch = 0;
        bool readMsbNext = false;   // LSB-then-MSB read flip-flop
        bool writeMsbNext = false;  // LSB-then-MSB write flip-flop
        uint8_t lsbWritten = 0;
    };

    void WriteControl(uint8_t value);
    void WriteCount(uint8_t index, uint8_t value);
    void Load(uint8_t index, uint32_t count);
    uint8_t ReadCount(Counter& c);
    static uint8_t ModeOf(const Counter& c);
    uint16_t CurrentCount(const Counter& c) const;
    uint64_t TicksSince(Nanos start) const;

    Clock& clock_;
    uint32_t inputHz_;
    std::array<Counter, COUNTERS> counters_{};
};
