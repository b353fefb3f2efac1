// An 8251 USART used in asynchronous mode. The model keeps the mode/command
// sequencing, including the synchronous mode byte's sync characters as far as
// they are written (a 00h mode byte asks for two, which is why three 00h
// writes reach command mode from any state and a following 40h resets), the
// holding buffer plus shift register transmitter clocked from TxC, the
// receiver's RxRDY, overrun (the new character overwrites the old) and error
// flags, and the DSR and CTS pins. Synchronous transfer, SYNDET/BRKDET and
// break detection are left out: in synchronous mode there is no bit clock.
//
// Status bit TxRDY reads as the holding buffer being empty, not gated by CTS
// or TxEN, as the status register does on the chip; the TxRDY output pin
// (onTxReady) is gated by both. A character already shifting completes when
// TxEN or CTS drop; the next one waits. A character takes the format in force
// when it starts; one that ends while break is set never reaches the line.
// Async stop-bit code 00 (invalid) is taken as one stop bit.
#pragma once

#include <cstdint>
#include <functional>

#include "emulator/port_device.h"
#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class I8251 : public PortDevice, public SerialLineSide {
public:
    static constexpr uint8_t REG_DATA = 0;
    static constexpr uint8_t REG_CONTROL = 1;  // write: mode / command; read: status

    static constexpr uint8_t MODE_FACTOR_MASK = 0x03;  // 00 sync, 01 x1, 10 x16, 11 x64
    static constexpr uint8_t MODE_FACTOR_X1 = 0x01;
    static constexpr uint8_t MODE_FACTOR_X16 = 0x02;
    static constexpr uint8_t MODE_FACTOR_X64 = 0x03;
    static constexpr uint8_t MODE_LENGTH_MASK = 0x0C;  // character length - 5, shifted by 2
    static constexpr uint8_t MODE_LENGTH_SHIFT = 2;
    static constexpr uint8_t MODE_PEN = 0x10;
    static constexpr uint8_t MODE_EVEN = 0x20;
    static constexpr uint8_t MODE_STOP_MASK = 0xC0;
    static constexpr uint8_t MODE_STOP_1 = 0x40;
    static constexpr uint8_t MODE_STOP_1_5 = 0x80;
    static constexpr uint8_t MODE_STOP_2 = 0xC0;
    static constexpr uint8_t MODE_SYNC_SCS = 0x80;  // sync mode: one sync character, not two

    static constexpr uint8_t CMD_TXEN = 0x01;
    static constexpr uint8_t CMD_DTR = 0x02;
    static constexpr uint8_t CMD_RXE = 0x04;
    static constexpr uint8_t CMD_SBRK = 0x08;
    static constexpr uint8_t CMD_ER = 0x10;  // error reset (not latched)
    static constexpr uint8_t CMD_RTS = 0x20;
    static constexpr uint8_t CMD_IR = 0x40;  // internal reset (not latched)
    static constexpr uint8_t CMD_EH = 0x80;  // enter hunt (sync only; not latched)

    static constexpr uint8_t ST_TXRDY = 0x01;
    static constexpr uint8_t ST_RXRDY = 0x02;
    static constexpr uint8_t ST_TXEMPTY = 0x04;
    static constexpr uint8_t ST_PE = 0x08;
    static constexpr uint8_t ST_OE = 0x10;
    static constexpr uint8_t ST_FE = 0x20;
    static constexpr uint8_t ST_SYNDET = 0x40;
    static constexpr uint8_t ST_DSR = 0x80;
    static constexpr uint8_t ST_ERRORS = ST_PE | ST_OE | ST_FE;

    explicit I8251(Clock& clock);

    // The period of the clock on TxC/RxC (on a PC-98 the built-in port's comes
    // from 8253 counter 2; the expansion board's channels have their own
    // oscillator). The bit time is this period times the mode byte's factor.
    void SetClockPeriod(Nanos period);

    // Output pins, as levels; the board gates them with its interrupt-enable port.
    // Each is called when its level changes; they start at the reset levels
    // (TxEMPTY high, RxRDY and TxRDY low).
    std::function<void(bool)> onRxReady;
    std::function<void(bool)> onTxReady;
    std::function<void(bool)> onTxEmpty;

    uint8_t ReadRegister(uint8_t reg) override;               // 0 data, 1 status
    void WriteRegister(uint8_t reg, uint8_t value) override;  // 0 data, 1 mode / command

    // SetModemInputs uses dsr (the DSR pin: status bit 7) and cts (the CTS
    // pin, which gates the transmitter); the PC-98 board routes CS and RI to
    // its own port and holds this chip's CTS pin on.
    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override;
    void SetModemInputs(const ModemInputs& inputs) override;
    FrameFormat Format() const override;
    ModemOutputs Outputs() const override;  // DTR and RTS from the command byte

    // Views without side effects (a read through the ports may have some).
    uint8_t Mode() const;
    uint8_t Command() const;
    uint8_t Status() const;

private:
    // What the next write to the control port is taken as.
    enum class ControlState : uint8_t { Mode, FirstSync, SecondSync, Command };

    void WriteControl(uint8_t value);
    void WriteMode(uint8_t value);
    void InternalReset();
    void ApplyCommand(uint8_t value);
    void WriteData(uint8_t value);
    uint8_t ReadData();
    uint8_t ReadStatus();

    bool Asynchronous() const { return (mode_ & MODE_FACTOR_MASK) != 0; }
    bool CanStartShifting() const;
    void TryStartShifting();
    void FinishCharacter();
    void UpdatePins();
    void NoteOutputs();

    Clock& clock_;
    Timer shiftDone_;
    Nanos clockPeriod_ = 0;
    ControlState control_ = ControlState::Mode;
    uint8_t mode_ = 0;
    uint8_t command_ = 0;
    uint8_t status_ = ST_TXRDY | ST_TXEMPTY;  // without DSR, which is the pin's level
    uint8_t txHolding_ = 0;
    uint8_t rxBuffer_ = 0;
    bool shifting_ = false;
    uint8_t shiftData_ = 0;
    FrameFormat shiftFormat_;
    ModemInputs inputs_;
    ModemOutputs lastOutputs_;
    bool lastRxReady_ = false;
    bool lastTxReady_ = false;
    bool lastTxEmpty_ = true;
};
