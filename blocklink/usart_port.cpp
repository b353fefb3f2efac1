// The single-port driver's hardware steps on a PC-98: the built-in 8251
// USART, its bit rate from counter 2 of the 8253, its interrupt line on the
// master 8259 at 00h/02h.
#include "blocklink/block_port_state.h"
#include "platform/pc98_timer_clock.h"
#include "serial/usart_8251.h"

namespace {

constexpr uint16_t USART_DATA = 0x30;
constexpr uint16_t USART_COMMAND = 0x32;  // status when read
constexpr uint16_t SIGNAL_INPUT = 0x33;
constexpr uint16_t RECEIVE_INTERRUPT_ENABLE = 0x35;

constexpr uint8_t COMMAND_RUNNING = USART_RTS | USART_RECEIVE_ENABLE | USART_DTR | USART_TRANSMIT_ENABLE;

// The timer clock: 2.4576 MHz gives base 16, 1.9968 MHz base 13.
constexpr uint8_t RATE_BASE_FAST_CLOCK = 16;
constexpr uint8_t RATE_BASE_SLOW_CLOCK = 13;

constexpr uint8_t RESET_SEQUENCE_END = 0xFF;
constexpr uint8_t RESET_SEQUENCE_MODE = 4;
constexpr uint8_t RESET_SEQUENCE[RESET_SEQUENCE_LENGTH] = {
    0x00, 0x00, 0x00, USART_INTERNAL_RESET, 0x00, COMMAND_RUNNING, RESET_SEQUENCE_END};

constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr PortIrqLine IRQ_LINE = {0x0C, 0x00, 0x02, 0x10};  // IR 4

// The receive interrupt may drop RTS too: the copy and the port change together.
void SetCommandBit(uint8_t bit, int on) {
    const InterruptState state = SaveAndDisableInterrupts();
    blockPort.commandByte = static_cast<uint8_t>(on ? blockPort.commandByte | bit : blockPort.commandByte & ~bit);
    PortOut8(USART_COMMAND, blockPort.commandByte);
    RestoreInterrupts(state);
}

int16_t Select(int16_t port) { return port == 0 ? 1 : 0; }

uint8_t RateBase() { return Pc98TimerClockSelect() ? RATE_BASE_SLOW_CLOCK : RATE_BASE_FAST_CLOCK; }

int16_t PrepareOpen(const BlockPortSettings& settings) {
    for (uint8_t i = 0; i < RESET_SEQUENCE_LENGTH; ++i) blockPort.resetSequence[i] = RESET_SEQUENCE[i];
    blockPort.resetSequence[RESET_SEQUENCE_MODE] = settings.modeByte;
    return 0;
}

const PortIrqLine* IrqLine() { return &IRQ_LINE; }

void SetRate() {
    PortOut8(PC98_TIMER_MODE, PC98_COUNTER2_SQUARE_WAVE);
    PortPause();
    PortOut8(PC98_TIMER_COUNTER2, blockPort.rateValue);
    PortShortPause();
    PortOut8(PC98_TIMER_COUNTER2, 0);
}

// After the internal reset the USART takes a mode byte, then a command.
void Reset() {
    PortIn8(USART_COMMAND);
    PortIn8(SIGNAL_INPUT);
    PortIn8(USART_DATA);
    for (uint8_t i = 0; blockPort.resetSequence[i] != RESET_SEQUENCE_END; ++i) {
        PortOut8(USART_COMMAND, blockPort.resetSequence[i]);
        PortPause();
    }
    PortIn8(USART_COMMAND);
    blockPort.commandByte = COMMAND_RUNNING;
}

void Enable() {
    PortOut8(RECEIVE_INTERRUPT_ENABLE, PortIn8(RECEIVE_INTERRUPT_ENABLE) | INT_ENABLE_RECEIVE);
    PortSetRts(1);
    PortSetDtr(1);
}

void SetRts(int on) { SetCommandBit(USART_RTS, on); }
void SetDtr(int on) { SetCommandBit(USART_DTR, on); }
// Port 35h is left as it is: the line is masked at the 8259.
void QuietInterrupts() {}

int TransmitterIdle() {
    PortIn8(SIGNAL_INPUT);
    const uint8_t ready = USART_TRANSMITTER_READY | USART_TRANSMITTER_EMPTY;
    return (PortIn8(USART_COMMAND) & ready) == ready;
}

void WriteData(uint8_t value) { PortOut8(USART_DATA, value); }
int PeerClearToSend() { return (PortIn8(SIGNAL_INPUT) & SIGNAL_CTS_OFF) == 0; }

void TouchStatus() {
    PortIn8(USART_COMMAND);
    PortIn8(SIGNAL_INPUT);
}

// Only an overrun counts as a receive error.
void PortReceiveInterrupt() {
    PortIn8(SIGNAL_INPUT);
    if (PortIn8(USART_COMMAND) & USART_OVERRUN_ERROR) {
        PortIn8(USART_DATA);
        blockPort.lineError = 1;
    } else {
        PortStoreReceived(PortIn8(USART_DATA));
    }
    PortOut8(IRQ_LINE.commandPort, NON_SPECIFIC_EOI);
}

}  // namespace

const BlockPortHardware USART_PORT = {
    Select, RateBase,        PrepareOpen,     IrqLine,   PortReceiveInterrupt, SetRate,     Reset, Enable, SetRts,
    SetDtr, QuietInterrupts, TransmitterIdle, WriteData, PeerClearToSend,      TouchStatus,
};
