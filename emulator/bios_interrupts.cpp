#include "emulator/bios_interrupts.h"

#include <vector>

#include "emulator/machine.h"

namespace {
constexpr uint8_t LINES_PER_CONTROLLER = 8;
constexpr uint8_t PIC_NONSPECIFIC_EOI = 0x20;
}  // namespace

void InstallEndOfInterruptHandlers(Machine& machine, uint8_t firstVector,
                                   std::initializer_list<uint16_t> commandPorts) {
    const SegOff handler = machine.InstallFarCode([&machine, ports = std::vector<uint16_t>(commandPorts)](Registers&) {
        for (const uint16_t port : ports) machine.Out8(port, PIC_NONSPECIFIC_EOI);
    });
    for (uint8_t line = 0; line < LINES_PER_CONTROLLER; ++line) {
        machine.GetMemory().SetVector(static_cast<uint8_t>(firstVector + line), handler);
    }
}
