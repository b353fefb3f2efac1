// The single-port driver's hardware steps on a PC/AT: an 8250-family UART at
// the base the BIOS lists for the first or second serial port, its interrupt
// line on the 8259 at 20h/21h.
#include "blocklink/block_port_state.h"
#include "serial/uart_8250.h"

namespace {

constexpr uint8_t RATE_BASE = 12;
constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;

// The reads that clear pending receive, status and interrupt conditions;
// the line status comes last.
constexpr uint16_t RESET_READS[] = {UART_DATA,          UART_INTERRUPT_ENABLE, UART_INTERRUPT_ID, UART_LINE_CONTROL,
                                    UART_MODEM_CONTROL, UART_MODEM_STATUS,     UART_LINE_STATUS};

constexpr PortIrqLine IRQ_LINES[] = {
    {0x0C, 0x20, 0x21, 0x10},  // first serial port: IRQ 4
    {0x0B, 0x20, 0x21, 0x08},  // second serial port: IRQ 3
};

uint8_t In(uint16_t reg) { return PortIn8(static_cast<uint16_t>(blockPort.portBase + reg)); }
void Out(uint16_t reg, uint8_t value) { PortOut8(static_cast<uint16_t>(blockPort.portBase + reg), value); }

uint16_t BiosPortBase(uint8_t index) { return FarRead16(FarPtr{BIOS_DATA_SEGMENT, static_cast<uint16_t>(2 * index)}); }

uint8_t LineControl() {
    const uint8_t mode = blockPort.modeByte;
    uint8_t lcr = (mode & MODE_LENGTH_MASK) == MODE_LENGTH_MASK ? LCR_LENGTH_8 : LCR_LENGTH_7;
    if (mode & MODE_PARITY_ENABLE) lcr |= LCR_PARITY_ENABLE;
    if (mode & MODE_PARITY_EVEN) lcr |= LCR_EVEN_PARITY;
    if (mode & MODE_STOP_2_BIT) lcr |= LCR_TWO_STOP_BITS;
    return lcr;
}

void SetModemControl(uint8_t bits, int on) {
    const InterruptState state = SaveAndDisableInterrupts();
    const uint8_t mcr = In(UART_MODEM_CONTROL);
    Out(UART_MODEM_CONTROL, static_cast<uint8_t>(on ? mcr | bits : mcr & ~bits));
    RestoreInterrupts(state);
}

int16_t Select(int16_t port) {
    if (blockPort.portSelected || (port != 1 && port != 2)) return 0;
    const uint8_t index = static_cast<uint8_t>(port - 1);
    const uint16_t base = BiosPortBase(index);
    if (base == 0) return 0;
    blockPort.portIndex = index;
    blockPort.portBase = base;
    blockPort.portSelected = 1;
    return 1;
}

uint8_t RateBase() { return RATE_BASE; }

// With no port chosen, the first serial port is taken if the BIOS lists it.
int16_t PrepareOpen(const BlockPortSettings&) {
    if (blockPort.portSelected) return 0;
    return Select(1) == 1 ? 0 : -1;
}

const PortIrqLine* IrqLine() { return &IRQ_LINES[blockPort.portIndex]; }

void SetRate() {
    const uint8_t lcr = In(UART_LINE_CONTROL);
    const InterruptState state = SaveAndDisableInterrupts();
    Out(UART_LINE_CONTROL, lcr | LCR_DIVISOR_LATCH);
    Out(UART_INTERRUPT_ENABLE, 0);
    Out(UART_DATA, blockPort.rateValue);
    Out(UART_LINE_CONTROL, static_cast<uint8_t>(lcr & ~LCR_DIVISOR_LATCH));
    RestoreInterrupts(state);
}

// A transmitter still busy is emptied by a moment in loopback.
void FlushTransmitter() {
    const InterruptState state = SaveAndDisableInterrupts();
    const uint8_t mcr = In(UART_MODEM_CONTROL);
    Out(UART_MODEM_CONTROL, mcr | MCR_LOOPBACK);
    PortPause();
    In(UART_DATA);
    Out(UART_MODEM_CONTROL, static_cast<uint8_t>(mcr & ~MCR_LOOPBACK));
    RestoreInterrupts(state);
}

void Reset() {
    uint8_t lsr = 0;
    for (uint16_t reg : RESET_READS) lsr = In(reg);
    if (!(lsr & LSR_HOLDING_EMPTY)) FlushTransmitter();
    Out(UART_LINE_CONTROL, LineControl());
}

void Enable() {
    Out(UART_INTERRUPT_ENABLE, IER_RECEIVED_DATA | IER_LINE_STATUS);
    const InterruptState state = SaveAndDisableInterrupts();
    Out(UART_MODEM_CONTROL, MCR_OUT2);
    RestoreInterrupts(state);
    PortSetRts(1);
    PortSetDtr(1);
}

void SetRts(int on) { SetModemControl(MCR_RTS, on); }
void SetDtr(int on) { SetModemControl(MCR_DTR, on); }
void QuietInterrupts() { Out(UART_INTERRUPT_ENABLE, 0); }

int TransmitterIdle() {
    In(UART_MODEM_STATUS);
    return (In(UART_LINE_STATUS) & (LSR_HOLDING_EMPTY | LSR_TRANSMITTER_EMPTY)) ==
           (LSR_HOLDING_EMPTY | LSR_TRANSMITTER_EMPTY);
}

void WriteData(uint8_t value) { Out(UART_DATA, value); }
int PeerClearToSend() { return (In(UART_MODEM_STATUS) & MSR_CTS) != 0; }

void TouchStatus() {
    In(UART_LINE_STATUS);
    In(UART_MODEM_STATUS);
}

// Only received data without a receive error is kept; anything else drops
// the byte as a line error. Reading the line status clears a receiver line
// status interrupt, so its errors are taken from the status kept here.
void PortReceiveInterrupt() {
    In(UART_MODEM_STATUS);
    const uint8_t lsr = In(UART_LINE_STATUS);
    const uint8_t iir = In(UART_INTERRUPT_ID);
    if (iir != IIR_RECEIVED_DATA || (lsr & LSR_RECEIVE_ERRORS)) {
        In(UART_DATA);
        blockPort.lineError = 1;
    } else {
        PortStoreReceived(In(UART_DATA));
    }
    PortOut8(IrqLine()->commandPort, NON_SPECIFIC_EOI);
}

}  // namespace

const BlockPortHardware UART_PORT = {
    Select, RateBase,        PrepareOpen,     IrqLine,   PortReceiveInterrupt, SetRate,     Reset, Enable, SetRts,
    SetDtr, QuietInterrupts, TransmitterIdle, WriteData, PeerClearToSend,      TouchStatus,
};
