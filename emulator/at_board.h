// The PC/AT board as the program sees it: the 8259 at 20h/21h, the 8254 at
// 40h-43h on 1.193182 MHz, and two 8250-family UARTs at the bases the BIOS
// data area records (3F8h on IRQ 4, 2F8h on IRQ 3; a base of 0 leaves that
// UART out). The controller is left as the BIOS leaves it: vectors 08h-0Fh,
// edge triggered, mask B8h (IRQ 3, 4, 5 and 7 masked). It is programmed as
// a single controller: the AT's second 8259 at A0h is not fitted, since
// nothing here sits behind it. Timer channel 0 is left counting 65536 in
// mode 3, or in mode 2 when the configuration asks. Its output raises IRQ 0
// only for a processor halted with interrupts enabled, which a real board's
// tick would wake: otherwise the BIOS serves its tick count from the clock.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/board.h"
#include "emulator/i8254.h"
#include "emulator/i8259.h"
#include "emulator/ins8250.h"

class Machine;

class AtBoard : public Board {
public:
    static constexpr uint16_t PIC_PORT = 0x20;
    static constexpr uint16_t PIT_PORT = 0x40;
    static constexpr uint32_t PIT_HZ = 1193182;
    static constexpr uint8_t UARTS = 2;
    static constexpr uint8_t UART_REGISTERS = 8;
    static constexpr std::array<uint8_t, UARTS> UART_IRQ{4, 3};
    static constexpr uint8_t BIOS_VECTOR_BASE = 0x08;
    static constexpr uint8_t BIOS_MASK = 0xB8;
    static constexpr uint8_t TIMER_IRQ = 0;

    explicit AtBoard(Machine& machine);

    SerialLineSide* SerialPort(int index) override;
    Nanos NextTimerInterrupt() const override;
    void RaiseTimerInterrupt() override;

    I8259& Pic() { return pic_; }
    Ins8250& Uart(uint8_t index) { return index == 0 ? com1_ : com2_; }

private:
    void FitUart(Machine& machine, uint8_t index, uint16_t base);
    void BootPic();
    void BootPit(bool mode2);

    I8259 pic_;
    I8254 pit_;
    Ins8250 com1_;
    Ins8250 com2_;
    std::array<bool, UARTS> fitted_{};
};
