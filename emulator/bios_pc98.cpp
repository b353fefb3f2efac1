#include "emulator/bios_pc98.h"

#include "emulator/bios_interrupts.h"
#include "emulator/machine.h"

namespace {

constexpr uint8_t CALENDAR_INTERRUPT = 0x1C;
constexpr uint8_t READ_CALENDAR = 0x00;
// On a PC-98, INT 1Ah is the printer BIOS: it leaves CX as it finds it.
constexpr uint8_t PRINTER_INTERRUPT = 0x1A;
constexpr uint8_t FIRST_MASTER_VECTOR = 0x08;
constexpr uint8_t FIRST_SLAVE_VECTOR = 0x10;
constexpr uint16_t MASTER_COMMAND = 0x00;
constexpr uint16_t SLAVE_COMMAND = 0x08;

void CalendarService(Machine& machine, Registers& regs) {
    machine.SpendCpuTime(machine.Costs().biosCall);
    if (regs.ah() != READ_CALENDAR) return;
    const CalendarReading r = machine.GetCalendar().Read();
    const uint8_t record[6] = {
        ToBcd(r.time.year % 100), static_cast<uint8_t>(r.time.month << 4 | r.dayOfWeek),
        ToBcd(r.time.day),        ToBcd(r.time.hour),
        ToBcd(r.time.minute),     ToBcd(r.time.second),
    };
    Memory& memory = machine.GetMemory();
    for (uint16_t i = 0; i < sizeof record; ++i) {
        memory.Write8(SegOff{regs.es, static_cast<uint16_t>(regs.bx + i)}.Linear(), record[i]);
    }
}

void WriteWorkArea(Memory& memory, const Pc98WorkArea& work) {
    memory.Write8(0x458, work.b0458);
    memory.Write8(0x459, work.b0459);
    memory.Write8(0x45B, work.b045B);
    memory.Write8(0x501, work.b0501);
    memory.Write8(0x53C, work.b053C);
    memory.Write8(0x54C, work.b054C);
}

}  // namespace

void InstallPc98Bios(Machine& machine) {
    Memory& memory = machine.GetMemory();
    WriteWorkArea(memory, machine.Config().work);
    memory.SetVector(CALENDAR_INTERRUPT,
                     machine.InstallFarCode([&machine](Registers& regs) { CalendarService(machine, regs); }));
    memory.SetVector(PRINTER_INTERRUPT, machine.InstallFarCode([&machine](Registers&) {
        machine.SpendCpuTime(machine.Costs().biosCall);
    }));
    InstallEndOfInterruptHandlers(machine, FIRST_MASTER_VECTOR, {MASTER_COMMAND});
    InstallEndOfInterruptHandlers(machine, FIRST_SLAVE_VECTOR, {SLAVE_COMMAND, MASTER_COMMAND});
}
