// The PC-98 time-stamp counter: a free-running 24-bit count at 307.2 kHz,
// read as two words. The word at 5Ch is bits 0-15; the word at 5Eh carries
// bits 8-15 in its low byte and bits 16-23 in its high byte, so that a
// reader can check for a carry between the two reads. The count starts at 0
// at power-on (virtual time 0) and is derived from the clock on every read.
// Writes are ignored.
#pragma once

#include <cstdint>

#include "emulator/port_device.h"
#include "emulator/virtual_clock.h"

class Pc98Timestamp : public PortDevice {
public:
    static constexpr uint32_t COUNT_HZ = 307200;
    static constexpr uint32_t COUNT_MASK = 0xFFFFFF;
    // Register indexes: ports 5Ch to 5Fh.
    static constexpr uint8_t REG_BITS_0_7 = 0;    // 5Ch
    static constexpr uint8_t REG_BITS_8_15 = 1;   // 5Dh
    static constexpr uint8_t REG_MIDDLE = 2;      // 5Eh: bits 8-15 again
    static constexpr uint8_t REG_BITS_16_23 = 3;  // 5Fh

    explicit Pc98Timestamp(Clock& clock) : clock_(clock) {}

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t, uint8_t) override {}

    uint32_t Count() const;

private:
    Clock& clock_;
};
