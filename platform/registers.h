// The register block of a software interrupt or far call, as int86x fills
// it: one type on both sides of the seam, the program's calls and the
// emulator's BIOS, DOS and processor.
#pragma once

#include <cstdint>

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;
    bool zero = false;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    void SetAh(uint8_t v) { SetHigh(ax, v); }
    void SetAl(uint8_t v) { SetLow(ax, v); }
    void SetDl(uint8_t v) { SetLow(dx, v); }
    static void SetHigh(uint16_t& reg, uint8_t v) { reg = static_cast<uint16_t>((reg & 0x00FF) | (v << 8)); }
    static void SetLow(uint16_t& reg, uint8_t v) { reg = static_cast<uint16_t>((reg & 0xFF00) | v); }
};
