#include "emulator/i8251.h"

namespace {

constexpr uint8_t COMMAND_LATCHED =
    I8251::CMD_TXEN | I8251::CMD_DTR | I8251::CMD_RXE | I8251::CMD_SBRK | I8251::CMD_RTS;

Nanos ClockFactor(uint8_t mode) {
    switch (mode & I8251::MODE_FACTOR_MASK) {
        case I8251::MODE_FACTOR_X1: return 1;
        case I8251::MODE_FACTOR_X16: return 16;
        case I8251::MODE_FACTOR_X64: return 64;
        default: return 0;  // synchronous: no asynchronous bit clock
    }
}

uint8_t StopHalfBits(uint8_t mode) {
    switch (mode & I8251::MODE_STOP_MASK) {
        case I8251::MODE_STOP_1_5: return STOP_HALF_BITS_ONE_AND_HALF;
        case I8251::MODE_STOP_2: return STOP_HALF_BITS_TWO;
        default: return STOP_HALF_BITS_ONE;
    }
}

}  // namespace

I8251::I8251(Clock& clock) : clock_(clock), shiftDone_(clock, [this] { FinishCharacter(); }) {}

void I8251::SetClockPeriod(Nanos period) {
    clockPeriod_ = period;
    TryStartShifting();
    UpdatePins();
}

uint8_t I8251::ReadRegister(uint8_t reg) { return reg == REG_DATA ? ReadData() : ReadStatus(); }

void I8251::WriteRegister(uint8_t reg, uint8_t value) {
    if (reg == REG_DATA) WriteData(value);
    else WriteControl(value);
}

uint8_t I8251::Mode() const { return mode_; }
uint8_t I8251::Command() const { return command_; }
uint8_t I8251::Status() const { return inputs_.dsr ? status_ | ST_DSR : status_; }

FrameFormat I8251::Format() const {
    FrameFormat f;
    f.bitTime = clockPeriod_ * ClockFactor(mode_);
    f.dataBits = static_cast<uint8_t>(DATA_BITS_MIN + ((mode_ & MODE_LENGTH_MASK) >> MODE_LENGTH_SHIFT));
    if ((mode_ & MODE_PEN) != 0) f.parity = (mode_ & MODE_EVEN) != 0 ? Parity::Even : Parity::Odd;
    f.stopHalfBits = StopHalfBits(mode_);
    return f;
}

ModemOutputs I8251::Outputs() const {
    ModemOutputs out;
    out.dtr = (command_ & CMD_DTR) != 0;
    out.rts = (command_ & CMD_RTS) != 0;
    out.breakOn = (command_ & CMD_SBRK) != 0;
    return out;
}

void I8251::ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) {
    if ((command_ & CMD_RXE) == 0) return;
    const SampledCharacter sampled = SampleCharacter(data, sentWith, Format());
    if ((status_ & ST_RXRDY) != 0) status_ |= ST_OE;
    rxBuffer_ = sampled.data;
    status_ |= ST_RXRDY;
    if (sampled.parityError) status_ |= ST_PE;
    if (sampled.framingError) status_ |= ST_FE;
    UpdatePins();
}

void I8251::SetModemInputs(const ModemInputs& inputs) {
    inputs_ = inputs;
    TryStartShifting();
    UpdatePins();
}

void I8251::WriteControl(uint8_t value) {
    switch (control_) {
        case ControlState::Mode: WriteMode(value); break;
        case ControlState::FirstSync:
            control_ = (mode_ & MODE_SYNC_SCS) != 0 ? ControlState::Command : ControlState::SecondSync;
            break;
        case ControlState::SecondSync: control_ = ControlState::Command; break;
        case ControlState::Command: ApplyCommand(value); break;
    }
}

void I8251::WriteMode(uint8_t value) {
    mode_ = value;
    control_ = Asynchronous() ? ControlState::Command : ControlState::FirstSync;
}

void I8251::InternalReset() {
    control_ = ControlState::Mode;
    command_ = 0;
    status_ = ST_TXRDY | ST_TXEMPTY;
    shifting_ = false;
    shiftDone_.Disarm();
    NoteOutputs();
    UpdatePins();
}

void I8251::ApplyCommand(uint8_t value) {
    if ((value & CMD_IR) != 0) {
        InternalReset();
        return;
    }
    if ((value & CMD_ER) != 0) status_ &= static_cast<uint8_t>(~ST_ERRORS);
    command_ = static_cast<uint8_t>(value & COMMAND_LATCHED);
    TryStartShifting();
    NoteOutputs();
    UpdatePins();
}

void I8251::WriteData(uint8_t value) {
    txHolding_ = value;
    status_ &= static_cast<uint8_t>(~(ST_TXRDY | ST_TXEMPTY));
    TryStartShifting();
    UpdatePins();
}

uint8_t I8251::ReadData() {
    status_ &= static_cast<uint8_t>(~ST_RXRDY);
    UpdatePins();
    return rxBuffer_;
}

uint8_t I8251::ReadStatus() {
    // While a character shifts out, TxRDY and TxEMPTY hold until it ends.
    if (shifting_) clock_.HintStableUntil(shiftDone_.Due());
    return Status();
}

bool I8251::CanStartShifting() const {
    return !shifting_ && (status_ & ST_TXRDY) == 0 && (command_ & CMD_TXEN) != 0 && inputs_.cts && Format().bitTime > 0;
}

// Moves the holding buffer into the idle shift register when the
// transmitter is enabled, CTS is on and there is a bit clock.
void I8251::TryStartShifting() {
    if (!CanStartShifting()) return;
    shifting_ = true;
    shiftData_ = txHolding_;
    shiftFormat_ = Format();
    status_ |= ST_TXRDY;
    shiftDone_.ArmAt(clock_.Now() + shiftFormat_.FrameTime());
}

void I8251::FinishCharacter() {
    const uint8_t data = static_cast<uint8_t>(shiftData_ & shiftFormat_.DataMask());
    const FrameFormat format = shiftFormat_;
    const bool toLine = (command_ & CMD_SBRK) == 0;
    if (toLine && !LineTakesCharacter()) {
        shiftDone_.ArmAt(clock_.Now() + format.FrameTime() / HOLD_RECHECKS_PER_FRAME);
        return;
    }
    shifting_ = false;
    TryStartShifting();
    if (!shifting_ && (status_ & ST_TXRDY) != 0) status_ |= ST_TXEMPTY;
    UpdatePins();
    if (toLine && onTransmit) onTransmit(data, format);
}

void I8251::UpdatePins() {
    const bool rxReady = (status_ & ST_RXRDY) != 0;
    const bool txReady = (status_ & ST_TXRDY) != 0 && (command_ & CMD_TXEN) != 0 && inputs_.cts;
    const bool txEmpty = (status_ & ST_TXEMPTY) != 0;
    if (rxReady != lastRxReady_) {
        lastRxReady_ = rxReady;
        if (onRxReady) onRxReady(rxReady);
    }
    if (txReady != lastTxReady_) {
        lastTxReady_ = txReady;
        if (onTxReady) onTxReady(txReady);
    }
    if (txEmpty != lastTxEmpty_) {
        lastTxEmpty_ = txEmpty;
        if (onTxEmpty) onTxEmpty(txEmpty);
    }
}

void I8251::NoteOutputs() {
    const ModemOutputs now = Outputs();
    if (now == lastOutputs_) return;
    lastOutputs_ = now;
    if (onModemOutputs) onModemOutputs(now);
}
