// The PC-98 system ports that the serial port uses, and the cable side of a
// PC-98 serial port.
//
// On a PC-98 an 8251 sees only two modem inputs: DSR (its status bit 7) and
// CTS, which the board holds on. The cable's CS, CI and CD signals reach a
// signal-status port of the board instead, each bit low while its signal is
// on: port 33h for the built-in port, B0h and B2h for the expansion board's
// channels.
//
// System ports modelled: 33h (read: the built-in port's signals; the other
// bits read 0: no printer busy, no other signal), 35h (read / write: the
// built-in port's interrupt enables; bit 0 gates the 8251's RxRDY onto the
// interrupt line, bits 1 and 2, the TxEMPTY and TxRDY enables, are kept but
// raise nothing, since no driver here enables them; bit 3 set is the buzzer
// off, as the BIOS leaves it), 42h and 63h (read: the timer clock select,
// bit 5 and bit 0, set when the 8253 runs from 1.9968 MHz; other bits 0).
// Writes to 33h, 42h and 63h are ignored; port 37h's bit set and reset is
// left out.
#pragma once

#include <cstdint>
#include <functional>

#include "emulator/i8251.h"
#include "emulator/port_device.h"
#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class Pc98SerialLine : public SerialLineSide {
public:
    // Bits of a signal-status port: set while the signal is off.
    static constexpr uint8_t SIGNAL_CD_OFF = 0x80;
    static constexpr uint8_t SIGNAL_CS_OFF = 0x40;
    static constexpr uint8_t SIGNAL_CI_OFF = 0x20;
    static constexpr uint8_t SIGNAL_MASK = SIGNAL_CD_OFF | SIGNAL_CS_OFF | SIGNAL_CI_OFF;

    explicit Pc98SerialLine(I8251& usart);

    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override;
    void SetModemInputs(const ModemInputs& inputs) override;
    FrameFormat Format() const override;
    ModemOutputs Outputs() const override;

    uint8_t SignalBits() const;

private:
    I8251& usart_;
    ModemInputs inputs_;
};

class Pc98SystemPorts : public PortDevice {
public:
    // Register indexes.
    static constexpr uint8_t REG_SIGNALS = 0;           // 33h R   built-in port signal status
    static constexpr uint8_t REG_INTERRUPT_ENABLE = 1;  // 35h RW  built-in port interrupt enables
    static constexpr uint8_t REG_SYSTEM_CLOCK = 2;      // 42h R   clock select at bit 5
    static constexpr uint8_t REG_CLOCK_SELECT = 3;      // 63h R   clock select at bit 0

    static constexpr uint8_t IE_RXRDY = 0x01;
    static constexpr uint8_t IE_TXEMPTY = 0x02;
    static constexpr uint8_t IE_TXRDY = 0x04;
    static constexpr uint8_t BUZZER_OFF = 0x08;
    static constexpr uint8_t SYSTEM_CLOCK_SLOW_TIMER = 0x20;
    static constexpr uint8_t CLOCK_SELECT_SLOW_TIMER = 0x01;

    Pc98SystemPorts(const Pc98SerialLine& builtIn, bool slowTimerClock);

    // The built-in port's interrupt line (master IR4).
    std::function<void(bool level)> onSerialInterrupt;
    // Input pin: the 8251's RxRDY.
    void SetRxReady(bool level);

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t reg, uint8_t value) override;

    uint8_t InterruptEnable() const { return interruptEnable_; }

private:
    void Update();

    const Pc98SerialLine& builtIn_;
    bool slowTimerClock_;
    uint8_t interruptEnable_ = BUZZER_OFF;
    bool rxReady_ = false;
    bool interrupt_ = false;
};
