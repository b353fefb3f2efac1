// The interrupt flag (cli, sti, pushf) and the time pure computation takes,
// which on a real processor is simply spent.
#include "platform/platform.h"

namespace {
constexpr uint16_t FLAGS_INTERRUPT = 0x0200;
}  // namespace

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

InterruptState SaveAndDisableInterrupts() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return (flags & FLAGS_INTERRUPT) != 0;
}

void RestoreInterrupts(InterruptState state) {
    if (state) {
        EnableInterrupts();
    } else {
        DisableInterrupts();
    }
}

void SpendCpuTime(uint32_t) {}
