// Port set-up and release on both machines.
#include "platform/machine_type.h"
#include "platform/pc98_timer_clock.h"
#include "platform/platform.h"
#include "serial/pic_8259.h"
#include "serial/serial.h"
#include "serial/serial_ports.h"
#include "serial/serial_state.h"
#include "serial/uart_8250.h"
#include "serial/usart_8251.h"

namespace {

constexpr uint32_t IO_PAUSE_NS = 500;
constexpr int16_t SMALLEST_RING = 2;
constexpr int16_t TWO_STOP_BITS_CODE = 3;
constexpr uint8_t MCR_RUN = MCR_DTR | MCR_RTS | MCR_OUT2;

// What one open has settled before it touches anything.
struct OpenPlan {
    uint8_t vector;
    InterruptHandler entry;
    int16_t irqIndex;
};

// The line settings, as the driver's codes.
struct LineCodes {
    int16_t baudIndex;
    int16_t dataBits;
    int16_t parity;
    int16_t stopBits;
};

const InterruptHandler ENTRY_POINTS[SERIAL_PORT_SLOTS] = {SerialIsr0, SerialIsr1, SerialIsr2};

uint8_t LowByte(uint16_t value) { return static_cast<uint8_t>(value); }
uint8_t HighByte(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

int PortsOfMachine() { return MachineType == MACHINE_PC98 ? PC98_SERIAL_PORTS : AT_SERIAL_PORTS; }

int16_t Pc98RoutingIndex(int16_t port) {
    const uint16_t settingPort = port == 1 ? PC98_BOARD_SETTING_PORT1 : PC98_BOARD_SETTING_PORT2;
    const int16_t setting = PortIn8(settingPort) & PC98_BOARD_SETTING_BITS;
    if (port == 1 || setting == 0) return setting;
    return static_cast<int16_t>(setting + PC98_PORT2_ROUTING_OFFSET);
}

// Settles the port's vector and entry point; false where the port cannot
// be set up (outside the machine's range, already open, no usable routing).
bool PlanOpen(int16_t port, OpenPlan& plan) {
    if (port < 0 || port >= PortsOfMachine() || serialPorts[port].isOpen) return false;
    plan.entry = ENTRY_POINTS[port];
    plan.irqIndex = 0;
    if (MachineType != MACHINE_PC98) {
        plan.vector = AT_PORTS[port].vector;
        return true;
    }
    if (port == 0) {
        plan.vector = PC98_PORT0_VECTOR;
        return true;
    }
    plan.irqIndex = Pc98RoutingIndex(port);
    plan.vector = PC98_ROUTING[plan.irqIndex].vector;
    return PC98_ROUTING[plan.irqIndex].usable;
}

void OutPause(uint16_t port, uint8_t value) {
    PortOut8(port, value);
    IoPause();
}

// Clears the port's bit in a controller's mask, recording it first when
// this open hooked the vector.
uint8_t UnmaskLine(uint16_t maskPort, uint8_t bit, bool hooked, int16_t& saved) {
    const uint8_t mask = PortIn8(maskPort);
    if (hooked) saved = static_cast<int16_t>(mask & bit);
    return static_cast<uint8_t>(mask & ~bit);
}

void SetUpAt(int16_t port, const LineCodes& codes, bool hooked) {
    const AtPortRegisters& r = AT_PORTS[port];
    SerialPortState& s = serialPorts[port];
    const uint16_t divisor = AT_DIVISORS[codes.baudIndex];
    OutPause(r.lineControl, LCR_DIVISOR_LATCH);
    OutPause(r.data, LowByte(divisor));
    OutPause(r.interruptEnable, HighByte(divisor));
    const uint8_t stop = codes.stopBits == TWO_STOP_BITS_CODE ? LCR_TWO_STOP_BITS : 0;
    OutPause(r.lineControl, static_cast<uint8_t>(codes.dataBits | stop | (codes.parity << LCR_PARITY_SHIFT)));
    PortIn8(r.data);
    IoPause();
    OutPause(r.interruptEnable, IER_RECEIVED_DATA);
    OutPause(r.modemControl, MCR_RUN);
    PortOut8(AT_PIC_MASK, UnmaskLine(AT_PIC_MASK, r.maskBit, hooked, s.savedMasterMask));
}

void ProgramPc98Rate(int16_t baudIndex, int clockSelect) {
    const uint16_t divisor = PC98_DIVISORS[clockSelect][baudIndex];
    PortOut8(PC98_TIMER_MODE, PC98_COUNTER2_SQUARE_WAVE);
    PortOut8(PC98_TIMER_COUNTER2, LowByte(divisor));
    PortOut8(PC98_TIMER_COUNTER2, HighByte(divisor));
}

void ResetPc98Usart(const Pc98PortRegisters& r, const LineCodes& codes) {
    for (int i = 0; i < USART_RESET_IDLE_WRITES; ++i) OutPause(r.command, USART_RESET_IDLE);
    OutPause(r.command, USART_INTERNAL_RESET);
    const uint8_t mode =
        static_cast<uint8_t>((codes.stopBits << MODE_STOP_SHIFT) | (codes.parity << MODE_PARITY_SHIFT) |
                             (codes.dataBits << MODE_LENGTH_SHIFT) | MODE_CLOCK_X16);
    OutPause(r.command, mode);
    OutPause(r.command, USART_COMMAND_RUN);
    PortIn8(r.data);
    IoPause();
    PortIn8(r.data);
    IoPause();
}

void UnmaskPc98Line(uint16_t maskPort, uint16_t commandPort, uint8_t bit, uint8_t eoi, bool hooked, int16_t& saved,
                    int16_t& other) {
    const uint8_t mask = UnmaskLine(maskPort, bit, hooked, saved);
    if (hooked) other = 0;
    IoPause();
    OutPause(maskPort, mask);
    PortOut8(commandPort, eoi);
}

void SetUpPc98(int16_t port, const OpenPlan& plan, const LineCodes& codes, int clockSelect, bool hooked) {
    const Pc98PortRegisters& r = PC98_PORTS[port];
    SerialPortState& s = serialPorts[port];
    if (port == 0) ProgramPc98Rate(codes.baudIndex, clockSelect);
    ResetPc98Usart(r, codes);
    s.savedIntEnable = port == 0 ? PortIn8(r.interruptEnable) : INT_ENABLE_RECEIVE;
    PortOut8(r.interruptEnable, static_cast<uint8_t>(s.savedIntEnable & ~INT_ENABLE_RECEIVE));
    if (port == 0) {
        UnmaskPc98Line(PC98_MASTER_MASK, PC98_MASTER_COMMAND, PC98_PORT0_MASK_BIT, PC98_PORT0_EOI, hooked,
                       s.savedMasterMask, s.savedSlaveMask);
    } else {
        s.irqIndex = plan.irqIndex;
        const Pc98Routing& route = PC98_ROUTING[plan.irqIndex];
        if (route.onSlave) {
            UnmaskPc98Line(PC98_SLAVE_MASK, PC98_SLAVE_COMMAND, route.maskBit, route.specificEoi, hooked,
                           s.savedSlaveMask, s.savedMasterMask);
        } else {
            UnmaskPc98Line(PC98_MASTER_MASK, PC98_MASTER_COMMAND, route.maskBit, route.specificEoi, hooked,
                           s.savedMasterMask, s.savedSlaveMask);
        }
    }
    PortOut8(r.interruptEnable, static_cast<uint8_t>(s.savedIntEnable | INT_ENABLE_RECEIVE));
}

// Points the vector at the entry point unless it already does; true when
// this call hooked it.
bool HookVector(SerialPortState& s, const OpenPlan& plan) {
    const FarPtr entry = EntryPoint(plan.entry);
    const FarPtr current = GetVector(plan.vector);
    if (current == entry) return false;
    s.savedVector = current;
    DisableInterrupts();
    SetVector(plan.vector, entry);
    return true;
}

void ResetRing(SerialPortState& s, int16_t flowControl, int16_t bufferSize) {
    DisableInterrupts();
    s.rxHead = 0;
    s.rxTail = 0;
    s.flowControl = flowControl;
    s.xoffSent = 0;
    s.bufferSize = bufferSize;
    s.lowWater = static_cast<int16_t>(bufferSize / 4);
    s.highWater = static_cast<int16_t>(s.lowWater * 3);
    s.txEnabled = 1;
    s.isOpen = 1;
    EnableInterrupts();
}

void RestoreMask(uint16_t maskPort, int16_t saved) {
    const uint8_t mask = static_cast<uint8_t>(PortIn8(maskPort) | saved);
    IoPause();
    PortOut8(maskPort, mask);
}

// A vector found already pointing at the entry point was never recorded:
// it is left alone rather than set to a null address.
void RestoreVector(uint8_t vector, const SerialPortState& s) {
    if (!s.savedVector.IsNull()) SetVector(vector, s.savedVector);
}

void CloseAt(int16_t port) {
    const SerialPortState& s = serialPorts[port];
    RestoreMask(AT_PIC_MASK, s.savedMasterMask);
    RestoreVector(AT_PORTS[port].vector, s);
}

// The last byte written must leave before the transmitter is turned off,
// or it is lost (a stream's closing 1Ah, for one).
void ClosePc98(int16_t port) {
    const Pc98PortRegisters& r = PC98_PORTS[port];
    const SerialPortState& s = serialPorts[port];
    SerialWaitTransmitterEmpty(port);
    OutPause(r.command, USART_ERROR_RESET);
    PortOut8(r.command, USART_COMMAND_RUN);
    PortOut8(r.interruptEnable, static_cast<uint8_t>(s.savedIntEnable & ~INT_ENABLE_RECEIVE));
    if (s.savedMasterMask != 0) RestoreMask(PC98_MASTER_MASK, s.savedMasterMask);
    if (s.savedSlaveMask != 0) RestoreMask(PC98_SLAVE_MASK, s.savedSlaveMask);
    RestoreVector(port == 0 ? PC98_PORT0_VECTOR : PC98_ROUTING[s.irqIndex].vector, s);
    DisableInterrupts();
    PortOut8(r.interruptEnable, static_cast<uint8_t>(s.savedIntEnable));
    PortOut8(r.command, USART_COMMAND_OFF);
}

}  // namespace

void IoPause() {
    ioPauseCounter = static_cast<int16_t>(ioPauseCounter + 1);
    SpendCpuTime(IO_PAUSE_NS);
}

int16_t SerialOpen(int16_t port, int16_t baudIndex, int16_t dataBitsCode, int16_t parityCode, int16_t stopBitsCode,
                   int16_t flowControl, int16_t bufferSize) {
    OpenPlan plan;
    if (baudIndex < 0 || baudIndex >= BAUD_INDEXES || bufferSize < SMALLEST_RING || !PlanOpen(port, plan)) return -1;
    const int clockSelect = MachineType == MACHINE_PC98 ? Pc98TimerClockSelect() : 0;
    SerialPortState& s = serialPorts[port];
    s.rxBuffer = FarAlloc(static_cast<uint32_t>(bufferSize));
    if (s.rxBuffer.IsNull()) return -1;
    DisableInterrupts();
    const bool hooked = HookVector(s, plan);
    const LineCodes codes{baudIndex, dataBitsCode, parityCode, stopBitsCode};
    if (MachineType == MACHINE_PC98) {
        SetUpPc98(port, plan, codes, clockSelect, hooked);
    } else {
        SetUpAt(port, codes, hooked);
    }
    ResetRing(s, flowControl, bufferSize);
    return 0;
}

void SerialClose(int16_t port) {
    if (port < 0 || port >= SERIAL_PORT_SLOTS || !serialPorts[port].isOpen) return;
    SerialPortState& s = serialPorts[port];
    DisableInterrupts();
    if (MachineType == MACHINE_PC98) {
        ClosePc98(port);
    } else {
        CloseAt(port);
    }
    s.isOpen = 0;
    EnableInterrupts();
    FarFree(s.rxBuffer);
    s.rxBuffer = FarPtr{};
}

void SerialSetControl(int16_t port, int16_t value) {
    if (MachineType == MACHINE_PC98) {
        PortOut8(PC98_PORTS[port].command, static_cast<uint8_t>(value | USART_COMMAND_ENABLES));
    } else {
        PortOut8(AT_PORTS[port].modemControl, static_cast<uint8_t>(value | MCR_OUT2));
    }
}
