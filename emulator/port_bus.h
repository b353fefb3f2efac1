// The I/O address space: 64 Ki ports, each decoded to a chip register. A port
// that no chip answers reads FFh and ignores writes, as an open ISA bus does.
// Every access of the program passes here, and so does every interrupt it
// takes: a port trace, when set, sees them all.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/port_device.h"
#include "emulator/port_trace.h"

class PortBus {
public:
    PortBus();

    void Map(uint16_t port, PortDevice* device, uint8_t reg);
    // Maps count consecutive ports (step apart) to registers 0, 1, 2, ...
    void MapRange(uint16_t first, uint8_t count, PortDevice* device, uint16_t step = 1);

    uint8_t Read(uint16_t port) const {
        const Slot& s = slots_[port];
        const uint8_t value = s.device != nullptr ? s.device->ReadRegister(s.reg) : OPEN_BUS;
        if (trace_ != nullptr) trace_->Access(false, port, value);
        return value;
    }
    void Write(uint16_t port, uint8_t value) const {
        if (trace_ != nullptr) trace_->Access(true, port, value);
        const Slot& s = slots_[port];
        if (s.device != nullptr) s.device->WriteRegister(s.reg, value);
    }
    // The acknowledge cycle of an interrupt being taken, with its vector.
    void InterruptTaken(uint8_t vector) const {
        if (trace_ != nullptr) trace_->Interrupt(vector);
    }
    void SetTrace(PortTrace* trace) { trace_ = trace; }
    // Every port back to the open bus, no trace.
    void Clear();

    static constexpr uint8_t OPEN_BUS = 0xFF;

private:
    struct Slot {
        PortDevice* device = nullptr;
        uint8_t reg = 0;
    };
    std::vector<Slot> slots_;
    std::vector<uint16_t> mapped_;  // the ports a chip answers, for Clear
    PortTrace* trace_ = nullptr;
};
