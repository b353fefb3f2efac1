// The status ports of the PC-98's two display controllers: 60h (text) and
// A0h (graphics). The graphics controller is synchronised to the text one,
// so both report the same timing: bit 6 is set during horizontal blanking
// (the last quarter of every line) and bit 5 during vertical retrace (the
// first eight lines of every frame); bit 2 (FIFO empty) is always set, as no
// command is ever queued. The line rate follows the display mode that the
// BIOS work area records; the frame length is a plausible one for each rate.
// Writes (controller commands and parameters) are ignored.
//
// The bits are computed from the clock, and a read vouches for its value
// until the next edge, so that a polling loop may skip ahead to it.
#pragma once

#include <cstdint>

#include "emulator/machine.h"
#include "emulator/port_device.h"
#include "emulator/virtual_clock.h"

class Pc98Display : public PortDevice {
public:
    // Register indexes.
    static constexpr uint8_t REG_TEXT_STATUS = 0;      // 60h
    static constexpr uint8_t REG_GRAPHICS_STATUS = 1;  // A0h

    static constexpr uint8_t STATUS_FIFO_EMPTY = 0x04;
    static constexpr uint8_t STATUS_VSYNC = 0x20;
    static constexpr uint8_t STATUS_HBLANK = 0x40;

    static constexpr uint16_t VSYNC_LINES = 8;

    struct Timing {
        uint32_t linesPer100Ms;  // horizontal rate in lines per 100 ms
        uint16_t linesPerFrame;
    };
    // The timing of the display mode that the work area records.
    static Timing TimingFor(const Pc98WorkArea& work);

    Pc98Display(Clock& clock, const Timing& timing) : clock_(clock), timing_(timing) {}

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t, uint8_t) override {}

    // The status bits now, and the time of their next change.
    uint8_t Status() const;
    Nanos NextEdge() const;

private:
    Clock& clock_;
    Timing timing_;
};
