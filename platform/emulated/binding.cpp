#include "platform/emulated/binding.h"

#include "emulator/dos.h"
#include "emulator/machine.h"
#include "platform/platform.h"

namespace {

Machine* bound = nullptr;

SegOff ToSegOff(FarPtr p) { return SegOff{p.segment, p.offset}; }
FarPtr ToFarPtr(SegOff p) { return FarPtr{p.segment, p.offset}; }

}  // namespace

void BindMachine(Machine* machine) { bound = machine; }

uint8_t PortIn8(uint16_t port) { return bound->In8(port); }
void PortOut8(uint16_t port, uint8_t value) { bound->Out8(port, value); }
uint16_t PortIn16(uint16_t port) { return bound->In16(port); }
void PortOut16(uint16_t port, uint16_t value) { bound->Out16(port, value); }

void DisableInterrupts() { bound->SetInterruptFlag(false); }
void EnableInterrupts() { bound->SetInterruptFlag(true); }

InterruptState SaveAndDisableInterrupts() {
    const InterruptState previous = bound->InterruptFlag();
    bound->SetInterruptFlag(false);
    return previous;
}

void RestoreInterrupts(InterruptState state) { bound->SetInterruptFlag(state); }

FarPtr EntryPoint(InterruptHandler handler) { return ToFarPtr(bound->ProgramEntry(handler)); }

FarPtr CriticalErrorFailEntry() {
    return ToFarPtr(bound->InstallFarCode([](Registers& regs) { regs.SetAl(Dos::ANSWER_FAIL); }));
}

uint8_t FarRead8(FarPtr at) { return bound->FarRead8(ToSegOff(at)); }
uint16_t FarRead16(FarPtr at) { return bound->FarRead16(ToSegOff(at)); }
void FarReadBytes(FarPtr from, void* to, uint16_t count) {
    auto* out = static_cast<uint8_t*>(to);
    for (uint16_t i = 0; i < count; ++i) out[i] = FarRead8(from + i);
}
void FarWrite8(FarPtr at, uint8_t value) { bound->FarWrite8(ToSegOff(at), value); }
void FarWrite16(FarPtr at, uint16_t value) { bound->FarWrite16(ToSegOff(at), value); }

FarPtr TransferBuffer() { return ToFarPtr(bound->TransferBuffer()); }

void CallInterrupt(uint8_t number, Registers& regs) { bound->CallInterrupt(number, regs); }

void CallFar(FarPtr entry, Registers& regs) { bound->CallFar(ToSegOff(entry), regs); }

void SpendCpuTime(uint32_t nanoseconds) { bound->SpendCpuTime(nanoseconds); }
