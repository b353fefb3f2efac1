#include "emulator/at_board.h"
#include "emulator/bios_at.h"
#include "emulator/machine.h"

namespace {
constexpr uint8_t PIC_REGISTERS = 2;
constexpr uint8_t PIT_REGISTERS = 4;
constexpr uint8_t BIOS_COUNTER = 0;
constexpr uint8_t FULL_COUNT_BYTE = 0x00;              // LSB and MSB of 0: 65536
constexpr uint8_t COUNTER_0_BOTH = I8254::CW_RW_BOTH;  // counter 0 selected by SC = 0

uint8_t ModeBits(uint8_t mode) { return static_cast<uint8_t>(mode << I8254::CW_MODE_SHIFT); }
}  // namespace

AtBoard::AtBoard(Machine& machine)
    : pit_(machine.GetClock(), PIT_HZ), com1_(machine.GetClock()), com2_(machine.GetClock()) {
    PortBus& ports = machine.Ports();
    ports.MapRange(PIC_PORT, PIC_REGISTERS, &pic_);
    ports.MapRange(PIT_PORT, PIT_REGISTERS, &pit_);
    FitUart(machine, 0, machine.Config().com1Base);
    FitUart(machine, 1, machine.Config().com2Base);
    pic_.onInterrupt = [&machine](bool level) { machine.SetIntr(level); };
    machine.SetInterruptController(&pic_);
    BootPic();
    BootPit(machine.Config().pitMode2);
    InstallAtBios(machine);
}

SerialLineSide* AtBoard::SerialPort(int index) {
    if (index < 0 || index >= UARTS || !fitted_[index]) return nullptr;
    return &Uart(static_cast<uint8_t>(index));
}

Nanos AtBoard::NextTimerInterrupt() const {
    if ((pic_.MaskRegister() & (1u << TIMER_IRQ)) != 0) return NEVER;
    return pit_.NextPeriodStart(BIOS_COUNTER);
}

// The output stays high until the next edge, as counter 0's square wave
// holds the request until the controller takes it.
void AtBoard::RaiseTimerInterrupt() {
    pic_.SetInput(TIMER_IRQ, false);
    pic_.SetInput(TIMER_IRQ, true);
}

void AtBoard::FitUart(Machine& machine, uint8_t index, uint16_t base) {
    if (base == 0) return;
    Ins8250& uart = Uart(index);
    machine.Ports().MapRange(base, UART_REGISTERS, &uart);
    const uint8_t irq = UART_IRQ[index];
    uart.onInterrupt = [this, irq](bool level) { pic_.SetInput(irq, level); };
    fitted_[index] = true;
}

// What the BIOS's power-on code writes.
void AtBoard::BootPic() {
    pic_.WriteRegister(I8259::REG_COMMAND, I8259::ICW1_INIT | I8259::ICW1_SNGL | I8259::ICW1_IC4);
    pic_.WriteRegister(I8259::REG_DATA, BIOS_VECTOR_BASE);
    pic_.WriteRegister(I8259::REG_DATA, I8259::ICW4_UPM);
    pic_.WriteRegister(I8259::REG_DATA, BIOS_MASK);
}

void AtBoard::BootPit(bool mode2) {
    const uint8_t mode = mode2 ? I8254::MODE_RATE_GENERATOR : I8254::MODE_SQUARE_WAVE;
    pit_.WriteRegister(I8254::REG_CONTROL, COUNTER_0_BOTH | ModeBits(mode));
    pit_.WriteRegister(BIOS_COUNTER, FULL_COUNT_BYTE);
    pit_.WriteRegister(BIOS_COUNTER, FULL_COUNT_BYTE);
}

std::unique_ptr<Board> MakeAtBoard(Machine& machine) { return std::make_unique<AtBoard>(machine); }
