// An 8250-family UART as a 16450 behaves: one receive buffer and one transmit
// holding register, no FIFO, clocked from a 1.8432 MHz crystal. The model
// keeps the register file, the interrupt identification priorities, the
// transmitter's holding/shift pair with frame-accurate timing, overrun (the
// new character overwrites the old), modem-status deltas and loopback.
//
// Choices where the chip leaves room: a character takes the frame format in
// force when it starts shifting (a divisor or line-control change applies
// from the next one); with a zero divisor there is no bit clock and a
// character waits in the shift register until a divisor is latched; a
// character that ends while break is set never reaches the line, which was
// held spacing. In loopback the OUT2 pin is inactive like every modem
// output, so no interrupt reaches the board. No break ever arrives from the
// line, so BI stays clear. The original 8250's THRE interrupt quirks and the
// 16550's FIFO are left out.
#pragma once

#include <cstdint>
#include <functional>

#include "emulator/port_device.h"
#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class Ins8250 : public PortDevice, public SerialLineSide {
public:
    static constexpr uint32_t CRYSTAL_HZ = 1843200;
    static constexpr uint32_t CLOCKS_PER_BIT = 16;

    // Register offsets from the base.
    static constexpr uint8_t REG_DATA = 0;  // RBR / THR, or DLL with DLAB
    static constexpr uint8_t REG_IER = 1;   // or DLM with DLAB
    static constexpr uint8_t REG_IIR = 2;
    static constexpr uint8_t REG_LCR = 3;
    static constexpr uint8_t REG_MCR = 4;
    static constexpr uint8_t REG_LSR = 5;
    static constexpr uint8_t REG_MSR = 6;
    static constexpr uint8_t REG_SCR = 7;

    static constexpr uint8_t IER_RDA = 0x01;   // received data available
    static constexpr uint8_t IER_THRE = 0x02;  // transmitter holding register empty
    static constexpr uint8_t IER_RLS = 0x04;   // receiver line status
    static constexpr uint8_t IER_MS = 0x08;    // modem status
    static constexpr uint8_t IER_MASK = 0x0F;

    static constexpr uint8_t IIR_NONE = 0x01;
    static constexpr uint8_t IIR_RLS = 0x06;
    static constexpr uint8_t IIR_RDA = 0x04;
    static constexpr uint8_t IIR_THRE = 0x02;
    static constexpr uint8_t IIR_MS = 0x00;

    static constexpr uint8_t LCR_WLS_MASK = 0x03;  // word length - 5
    static constexpr uint8_t LCR_STB = 0x04;       // 2 stop bits (1.5 with 5 data bits)
    static constexpr uint8_t LCR_PEN = 0x08;
    static constexpr uint8_t LCR_EPS = 0x10;
    static constexpr uint8_t LCR_STICK = 0x20;
    static constexpr uint8_t LCR_BREAK = 0x40;
    static constexpr uint8_t LCR_DLAB = 0x80;

    static constexpr uint8_t MCR_DTR = 0x01;
    static constexpr uint8_t MCR_RTS = 0x02;
    static constexpr uint8_t MCR_OUT1 = 0x04;
    static constexpr uint8_t MCR_OUT2 = 0x08;
    static constexpr uint8_t MCR_LOOP = 0x10;
    static constexpr uint8_t MCR_MASK = 0x1F;

    static constexpr uint8_t LSR_DR = 0x01;
    static constexpr uint8_t LSR_OE = 0x02;
    static constexpr uint8_t LSR_PE = 0x04;
    static constexpr uint8_t LSR_FE = 0x08;
    static constexpr uint8_t LSR_BI = 0x10;
    static constexpr uint8_t LSR_THRE = 0x20;
    static constexpr uint8_t LSR_TEMT = 0x40;
    static constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

    static constexpr uint8_t MSR_DCTS = 0x01;
    static constexpr uint8_t MSR_DDSR = 0x02;
    static constexpr uint8_t MSR_TERI = 0x04;
    static constexpr uint8_t MSR_DDCD = 0x08;
    static constexpr uint8_t MSR_CTS = 0x10;
    static constexpr uint8_t MSR_DSR = 0x20;
    static constexpr uint8_t MSR_RI = 0x40;
    static constexpr uint8_t MSR_DCD = 0x80;
    static constexpr uint8_t MSR_DELTAS = 0x0F;

    explicit Ins8250(Clock& clock);

    // The INTRPT output, already gated by MCR OUT2 as the PC board does it;
    // the board wires it to an 8259 input.
    std::function<void(bool level)> onInterrupt;

    uint8_t ReadRegister(uint8_t reg) override;  // reg 0..7: offset from the base
    void WriteRegister(uint8_t reg, uint8_t value) override;

    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override;
    void SetModemInputs(const ModemInputs& inputs) override;
    FrameFormat Format() const override;
    ModemOutputs Outputs() const override;

    // Views without side effects (a read through the ports may have some).
    uint16_t Divisor() const;
    uint8_t LineControl() const;
    uint8_t InterruptEnable() const;
    uint8_t ModemControl() const;
    uint8_t LineStatus() const;
    uint8_t ModemStatus() const;
    uint8_t InterruptIdentification() const;

private:
    struct Registers {
        uint8_t rbr = 0;                    // 0 R   receiver buffer
        uint8_t thr = 0;                    // 0 W   transmitter holding
        uint8_t dll = 0;                    // 0 RW  divisor latch low (DLAB)
        uint8_t dlm = 0;                    // 1 RW  divisor latch high (DLAB)
        uint8_t ier = 0;                    // 1 RW  interrupt enable
        uint8_t lcr = 0;                    // 3 RW  line control
        uint8_t mcr = 0;                    // 4 RW  modem control
        uint8_t lsr = LSR_THRE | LSR_TEMT;  // 5 R  line status
        uint8_t msr = 0;                    // 6 R   modem status
        uint8_t scr = 0;                    // 7 RW  scratch
    };

    uint8_t ReadData();
    void WriteData(uint8_t value);
    uint8_t ReadIir();
    uint8_t ReadLsr();
    uint8_t ReadMsr();
    void WriteMcr(uint8_t value);
    void WriteLcr(uint8_t value);

    void WriteDivisorByte(uint8_t& latch, uint8_t value);
    void WriteIer(uint8_t value);

    bool Loopback() const { return (r_.mcr & MCR_LOOP) != 0; }
    void StartShifting();
    void FinishCharacter();
    void Deliver(const SampledCharacter& sampled);
    void UpdateModemStatus();
    uint8_t ModemLines() const;
    void UpdateInterrupt();
    void NoteOutputs();

    Clock& clock_;
    Timer shiftDone_;
    Registers r_;
    bool thrFull_ = false;
    bool shifting_ = false;
    uint8_t shiftData_ = 0;
    FrameFormat shiftFormat_;
    bool threPending_ = false;  // THRE interrupt armed until IIR read or THR write
    ModemInputs inputs_;
    ModemOutputs lastOutputs_;
    bool lastInterrupt_ = false;
};
