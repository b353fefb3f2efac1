#include "emulator/port_bus.h"

PortBus::PortBus() : slots_(0x10000) {}

void PortBus::Map(uint16_t port, PortDevice* device, uint8_t reg) {
    slots_[port] = Slot{device, reg};
    mapped_.push_back(port);
}

void PortBus::Clear() {
    for (const uint16_t port : mapped_) slots_[port] = Slot{};
    mapped_.clear();
    trace_ = nullptr;
}

void PortBus::MapRange(uint16_t first, uint8_t count, PortDevice* device, uint16_t step) {
    for (uint8_t i = 0; i < count; ++i) Map(static_cast<uint16_t>(first + i * step), device, i);
}
