// Port I/O and the interrupt flag on the real processor: its in, out, cli,
// sti and pushf instructions, inline, since they sit in the program's
// tightest loops (a look at the transmitter is then four instructions, not
// the thirteen of a call). Time spent computing is simply spent. Included
// by platform/platform.h, in a DOS build only.
#pragma once

#include <cstdint>

inline uint8_t PortIn8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void PortOut8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

inline uint16_t PortIn16(uint16_t port) {
    uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void PortOut16(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }

inline void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

inline void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

inline InterruptState SaveAndDisableInterrupts() {
    constexpr uint16_t FLAGS_INTERRUPT = 0x0200;
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return (flags & FLAGS_INTERRUPT) != 0;
}

inline void RestoreInterrupts(InterruptState state) {
    if (state) {
        EnableInterrupts();
    } else {
        DisableInterrupts();
    }
}

inline void SpendCpuTime(uint32_t) {}
