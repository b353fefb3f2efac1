#include "emulator/pc98_system_ports.h"

Pc98SerialLine::Pc98SerialLine(I8251& usart) : usart_(usart) {
    usart_.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        if (onTransmit) onTransmit(data, format);
    };
    usart_.onModemOutputs = [this](const ModemOutputs& outputs) {
        if (onModemOutputs) onModemOutputs(outputs);
    };
    usart_.takesCharacter = [this] { return LineTakesCharacter(); };
    SetModemInputs(ModemInputs{});
}

void Pc98SerialLine::ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) {
    usart_.ReceiveCharacter(data, sentWith);
}

void Pc98SerialLine::SetModemInputs(const ModemInputs& inputs) {
    inputs_ = inputs;
    ModemInputs pins;
    pins.cts = true;
    pins.dsr = inputs.dsr;
    usart_.SetModemInputs(pins);
}

FrameFormat Pc98SerialLine::Format() const { return usart_.Format(); }

ModemOutputs Pc98SerialLine::Outputs() const { return usart_.Outputs(); }

uint8_t Pc98SerialLine::SignalBits() const {
    return static_cast<uint8_t>((inputs_.dcd ? 0 : SIGNAL_CD_OFF) | (inputs_.cts ? 0 : SIGNAL_CS_OFF) |
                                (inputs_.ri ? 0 : SIGNAL_CI_OFF));
}

Pc98SystemPorts::Pc98SystemPorts(const Pc98SerialLine& builtIn, bool slowTimerClock)
    : builtIn_(builtIn), slowTimerClock_(slowTimerClock) {}

void Pc98SystemPorts::SetRxReady(bool level) {
    rxReady_ = level;
    Update();
}

uint8_t Pc98SystemPorts::ReadRegister(uint8_t reg) {
    switch (reg) {
        case REG_SIGNALS: return builtIn_.SignalBits();
        case REG_INTERRUPT_ENABLE: return interruptEnable_;
        case REG_SYSTEM_CLOCK: return slowTimerClock_ ? SYSTEM_CLOCK_SLOW_TIMER : 0;
        default: return slowTimerClock_ ? CLOCK_SELECT_SLOW_TIMER : 0;
    }
}

void Pc98SystemPorts::WriteRegister(uint8_t reg, uint8_t value) {
    if (reg != REG_INTERRUPT_ENABLE) return;
    interruptEnable_ = value;
    Update();
}

void Pc98SystemPorts::Update() {
    const bool level = rxReady_ && (interruptEnable_ & IE_RXRDY) != 0;
    if (level == interrupt_) return;
    interrupt_ = level;
    if (onSerialInterrupt) onSerialInterrupt(level);
}
