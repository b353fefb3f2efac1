// An 8259A programmable interrupt controller in 8086 mode. The model keeps
// the initialisation sequence (ICW1 to ICW4), the mask register (OCW1),
// non-specific and specific end of interrupt (OCW2), reading IRR or ISR at
// the even address (OCW3), edge-triggered request latching, fully nested
// priority with in-service blocking, and cascading: a master asks the slave
// on a cascade line for the vector during INTA.
//
// Edge triggering as the chip does it: a rising input sets the request, a
// falling input withdraws a request not yet acknowledged, and a request
// withdrawn before INTA answers with IR7's vector without setting IR7 in
// service (the spurious interrupt). An input that stays high requests once.
// Left out: level-triggered mode, automatic EOI, special fully nested and
// special mask modes, priority rotation and poll mode (such commands are
// accepted and have no effect), and the 8080/8085 call vectors.
#pragma once

#include <cstdint>
#include <functional>

#include "emulator/machine.h"
#include "emulator/port_device.h"

class I8259 : public PortDevice, public InterruptAcknowledge {
public:
    // Register indexes: the A0 address line.
    static constexpr uint8_t REG_COMMAND = 0;  // even address: ICW1, OCW2, OCW3; IRR / ISR
    static constexpr uint8_t REG_DATA = 1;     // odd address: ICW2-ICW4, OCW1; IMR

    static constexpr uint8_t ICW1_IC4 = 0x01;   // ICW4 follows
    static constexpr uint8_t ICW1_SNGL = 0x02;  // single: no ICW3
    static constexpr uint8_t ICW1_INIT = 0x10;  // marks ICW1 at the even address
    static constexpr uint8_t ICW2_VECTOR_MASK = 0xF8;
    static constexpr uint8_t ICW4_UPM = 0x01;  // 8086 mode

    static constexpr uint8_t OCW_SELECT_OCW3 = 0x08;  // with ICW1_INIT clear
    static constexpr uint8_t OCW2_COMMAND_MASK = 0xE0;
    static constexpr uint8_t OCW2_LEVEL_MASK = 0x07;
    static constexpr uint8_t OCW2_NONSPECIFIC_EOI = 0x20;
    static constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;
    static constexpr uint8_t OCW3_RR = 0x02;   // read register command
    static constexpr uint8_t OCW3_RIS = 0x01;  // with RR: ISR, else IRR

    static constexpr uint8_t LINES = 8;
    static constexpr uint8_t SPURIOUS_LINE = 7;

    // The INT output, as a level.
    std::function<void(bool level)> onInterrupt;

    // Input pin IRn.
    void SetInput(uint8_t line, bool level);
    // Wires a slave's vector to a cascade line that ICW3 names.
    void AttachSlave(uint8_t line, I8259* slave);

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t reg, uint8_t value) override;
    // The INTA cycle: sets the request in service and gives its vector.
    uint8_t Acknowledge() override;

    // Views without side effects (a read through the ports may have some).
    uint8_t InServiceRegister() const { return r_.isr; }
    uint8_t MaskRegister() const { return r_.imr; }
    uint8_t VectorBase() const { return r_.icw2 & ICW2_VECTOR_MASK; }
    bool Interrupt() const { return int_; }

private:
    enum class Expect : uint8_t { Ocw, Icw2, Icw3, Icw4 };

    struct Registers {
        uint8_t irr = 0;  // interrupt request
        uint8_t isr = 0;  // in service
        uint8_t imr = 0;  // 1 RW  interrupt mask (OCW1)
        uint8_t icw1 = 0;
        uint8_t icw2 = 0;  // vector base
        uint8_t icw3 = 0;  // master: lines with a slave; slave: its id
        uint8_t icw4 = 0;
        bool readIsr = false;  // OCW3: the even address reads ISR, else IRR
    };

    void WriteCommand(uint8_t value);
    void WriteData(uint8_t value);
    void WriteOcw2(uint8_t value);
    int HighestPending() const;
    int HighestInService() const;
    void Update();

    Registers r_;
    Expect expect_ = Expect::Ocw;
    uint8_t inputs_ = 0;
    bool int_ = false;
    I8259* slaves_[LINES] = {};
};
