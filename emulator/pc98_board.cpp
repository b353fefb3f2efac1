#include "emulator/pc98_board.h"
#include "emulator/bios_pc98.h"
#include "emulator/machine.h"

namespace {
constexpr uint16_t MASTER_PORT = 0x00;
constexpr uint16_t SLAVE_PORT = 0x08;
constexpr uint16_t PIC_STEP = 2;
constexpr uint8_t PIC_REGISTERS = 2;
constexpr uint16_t TIMER_PORT = 0x71;
constexpr uint16_t TIMER_STEP = 2;
constexpr uint8_t TIMER_REGISTERS = 4;
constexpr uint16_t BUILT_IN_USART_PORT = 0x30;
constexpr uint8_t USART_REGISTERS = 2;
constexpr uint16_t USART_STEP = 2;
constexpr uint16_t SIGNALS_PORT = 0x33;
constexpr uint16_t INTERRUPT_ENABLE_PORT = 0x35;
constexpr uint16_t SYSTEM_CLOCK_PORT = 0x42;
constexpr uint16_t CLOCK_SELECT_PORT = 0x63;
constexpr std::array<uint16_t, Pc98SerialBoard::CHANNELS> BOARD_USART_PORT{0xB1, 0xB9};
constexpr std::array<uint16_t, Pc98SerialBoard::CHANNELS> BOARD_CHANNEL_PORT{0xB0, 0xB2};
constexpr uint16_t TIMESTAMP_PORT = 0x5C;
constexpr uint8_t TIMESTAMP_REGISTERS = 4;
constexpr uint16_t TEXT_DISPLAY_PORT = 0x60;
constexpr uint16_t GRAPHICS_DISPLAY_PORT = 0xA0;

constexpr uint8_t WORK_0458_TIMESTAMP = 0x80;
constexpr uint8_t WORK_045B_TIMESTAMP = 0x04;
constexpr uint8_t MASTER_CASCADE_LINES = 1u << Pc98Board::CASCADE_LINE;
constexpr uint8_t SLAVE_ID = Pc98Board::CASCADE_LINE;
// Counter 2, LSB then MSB, square wave: the count for 9600 bit/s at x16.
constexpr uint8_t SERIAL_COUNTER_CONTROL = Pc98Board::SERIAL_COUNTER << I8254::CW_SC_SHIFT | I8254::CW_RW_BOTH |
                                           I8254::MODE_SQUARE_WAVE << I8254::CW_MODE_SHIFT;
constexpr uint32_t BIOS_BIT_RATE = 9600;
constexpr uint32_t USART_FACTOR = 16;

bool HasTimestamp(const Pc98WorkArea& work) {
    return (work.b0458 & WORK_0458_TIMESTAMP) != 0 || (work.b045B & WORK_045B_TIMESTAMP) != 0;
}
}  // namespace

Pc98Board::Pc98Board(Machine& machine)
    : timer_(machine.GetClock(), machine.Config().pc98SlowTimerClock ? SLOW_TIMER_HZ : TIMER_HZ),
      builtIn_(machine.GetClock()),
      builtInLine_(builtIn_),
      system_(builtInLine_, machine.Config().pc98SlowTimerClock),
      board_(machine.GetClock(), machine.Config().boardSetting),
      timestamp_(machine.GetClock()),
      display_(machine.GetClock(), Pc98Display::TimingFor(machine.Config().work)) {
    MapPorts(machine);
    Wire(machine);
    Boot(machine.Config().pc98SlowTimerClock);
    InstallPc98Bios(machine);
}

SerialLineSide* Pc98Board::SerialPort(int index) {
    if (index == 0) return &builtInLine_;
    if (index > 0 && index <= Pc98SerialBoard::CHANNELS) return &board_.Line(static_cast<uint8_t>(index - 1));
    return nullptr;
}

void Pc98Board::MapPorts(Machine& machine) {
    PortBus& ports = machine.Ports();
    ports.MapRange(MASTER_PORT, PIC_REGISTERS, &master_, PIC_STEP);
    ports.MapRange(SLAVE_PORT, PIC_REGISTERS, &slave_, PIC_STEP);
    ports.MapRange(TIMER_PORT, TIMER_REGISTERS, &timer_, TIMER_STEP);
    ports.MapRange(BUILT_IN_USART_PORT, USART_REGISTERS, &builtIn_, USART_STEP);
    ports.Map(SIGNALS_PORT, &system_, Pc98SystemPorts::REG_SIGNALS);
    ports.Map(INTERRUPT_ENABLE_PORT, &system_, Pc98SystemPorts::REG_INTERRUPT_ENABLE);
    ports.Map(SYSTEM_CLOCK_PORT, &system_, Pc98SystemPorts::REG_SYSTEM_CLOCK);
    ports.Map(CLOCK_SELECT_PORT, &system_, Pc98SystemPorts::REG_CLOCK_SELECT);
    for (uint8_t c = 0; c < Pc98SerialBoard::CHANNELS; ++c) {
        ports.MapRange(BOARD_USART_PORT[c], USART_REGISTERS, &board_.Usart(c), USART_STEP);
        ports.Map(BOARD_CHANNEL_PORT[c], &board_, c);
    }
    if (HasTimestamp(machine.Config().work)) ports.MapRange(TIMESTAMP_PORT, TIMESTAMP_REGISTERS, &timestamp_);
    ports.Map(TEXT_DISPLAY_PORT, &display_, Pc98Display::REG_TEXT_STATUS);
    ports.Map(GRAPHICS_DISPLAY_PORT, &display_, Pc98Display::REG_GRAPHICS_STATUS);
}

void Pc98Board::Wire(Machine& machine) {
    master_.onInterrupt = [&machine](bool level) { machine.SetIntr(level); };
    slave_.onInterrupt = [this](bool level) { master_.SetInput(CASCADE_LINE, level); };
    master_.AttachSlave(CASCADE_LINE, &slave_);
    machine.SetInterruptController(&master_);
    timer_.onOutputPeriod[SERIAL_COUNTER] = [this](Nanos period) { builtIn_.SetClockPeriod(period); };
    builtIn_.onRxReady = [this](bool level) { system_.SetRxReady(level); };
    system_.onSerialInterrupt = [this](bool level) { master_.SetInput(BUILT_IN_SERIAL_LINE, level); };
    for (uint8_t c = 0; c < Pc98SerialBoard::CHANNELS; ++c) {
        board_.onInterrupt[c] = [this, c](bool level) { DriveBoardLine(c, level); };
    }
}

// A line that both channels are switched to is high while either drives it.
void Pc98Board::DriveBoardLine(uint8_t channel, bool level) {
    boardLevels_[channel] = level;
    const uint8_t routing = board_.RoutingIndex(channel);
    bool any = false;
    for (uint8_t c = 0; c < Pc98SerialBoard::CHANNELS; ++c) {
        if (board_.RoutingIndex(c) == routing) any = any || boardLevels_[c];
    }
    const Route route = ROUTES[routing];
    (route.slave ? slave_ : master_).SetInput(route.line, any);
}

// What the BIOS's power-on code writes.
void Pc98Board::Boot(bool slowTimer) {
    Initialise(master_, MASTER_VECTOR_BASE, MASTER_CASCADE_LINES, BIOS_MASTER_MASK);
    Initialise(slave_, SLAVE_VECTOR_BASE, SLAVE_ID, BIOS_SLAVE_MASK);
    const uint32_t count = (slowTimer ? SLOW_TIMER_HZ : TIMER_HZ) / (BIOS_BIT_RATE * USART_FACTOR);
    timer_.WriteRegister(I8254::REG_CONTROL, SERIAL_COUNTER_CONTROL);
    timer_.WriteRegister(SERIAL_COUNTER, static_cast<uint8_t>(count));
    timer_.WriteRegister(SERIAL_COUNTER, static_cast<uint8_t>(count >> 8));
}

void Pc98Board::Initialise(I8259& pic, uint8_t vectorBase, uint8_t icw3, uint8_t mask) {
    pic.WriteRegister(I8259::REG_COMMAND, I8259::ICW1_INIT | I8259::ICW1_IC4);
    pic.WriteRegister(I8259::REG_DATA, vectorBase);
    pic.WriteRegister(I8259::REG_DATA, icw3);
    pic.WriteRegister(I8259::REG_DATA, I8259::ICW4_UPM);
    pic.WriteRegister(I8259::REG_DATA, mask);
}

std::unique_ptr<Board> MakePc98Board(Machine& machine) { return std::make_unique<Pc98Board>(machine); }
