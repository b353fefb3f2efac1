#include "emulator/bios_at.h"

#include "emulator/bios_interrupts.h"
#include "emulator/machine.h"

namespace {

constexpr uint8_t CLOCK_INTERRUPT = 0x1A;
constexpr uint8_t READ_TICKS = 0x00;
constexpr uint8_t READ_CLOCK_TIME = 0x02;
constexpr uint8_t READ_CLOCK_DATE = 0x04;
constexpr uint8_t FIRST_IRQ_VECTOR = 0x08;
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint32_t DATA_AREA_COM1 = 0x400;
constexpr uint32_t DATA_AREA_COM2 = 0x402;
// The timer interrupt runs 1193182 / 65536 times a second.
constexpr int64_t PIT_HZ = 1193182;
constexpr int64_t TICK_DIVISOR = 65536;

void ClockService(Machine& machine, Registers& regs) {
    machine.SpendCpuTime(machine.Costs().biosCall);
    const CalendarReading r = machine.GetCalendar().Read();
    switch (regs.ah()) {
        case READ_TICKS: {
            const int64_t ticks = r.sinceMidnight / NANOS_PER_MILLI * PIT_HZ / TICK_DIVISOR / 1000;
            regs.cx = static_cast<uint16_t>(ticks >> 16);
            regs.dx = static_cast<uint16_t>(ticks);
            regs.SetAl(0);
            break;
        }
        case READ_CLOCK_TIME:
            regs.SetHigh(regs.cx, ToBcd(r.time.hour));
            regs.SetLow(regs.cx, ToBcd(r.time.minute));
            regs.SetHigh(regs.dx, ToBcd(r.time.second));
            regs.SetLow(regs.dx, 0);
            regs.carry = false;
            break;
        case READ_CLOCK_DATE:
            regs.SetHigh(regs.cx, ToBcd(r.time.year / 100));
            regs.SetLow(regs.cx, ToBcd(r.time.year % 100));
            regs.SetHigh(regs.dx, ToBcd(r.time.month));
            regs.SetLow(regs.dx, ToBcd(r.time.day));
            regs.carry = false;
            break;
        default: break;
    }
}

}  // namespace

void InstallAtBios(Machine& machine) {
    Memory& memory = machine.GetMemory();
    memory.Write16(DATA_AREA_COM1, machine.Config().com1Base);
    memory.Write16(DATA_AREA_COM2, machine.Config().com2Base);
    memory.SetVector(CLOCK_INTERRUPT,
                     machine.InstallFarCode([&machine](Registers& regs) { ClockService(machine, regs); }));
    InstallEndOfInterruptHandlers(machine, FIRST_IRQ_VECTOR, {PIC_COMMAND});
}
