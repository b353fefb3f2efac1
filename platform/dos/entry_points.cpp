// Interrupt entry: each handler gets one stub of its own for good. The stub
// saves every register whole (the compiled code uses their upper halves),
// loads the program's DS and ES, moves to a stack of its own (an interrupt
// may come on DOS's or the BIOS's stack, and the compiled code takes SS to
// be DS), clears the direction flag, calls the handler and returns with
// iret. Handlers run with interrupts disabled, so one stack serves them all.
#include "platform/platform.h"

namespace {
constexpr int ENTRY_SLOTS = 8;
constexpr uint16_t STUB_SIZE = 8;
}  // namespace

extern "C" {
InterruptHandler entryHandlers[ENTRY_SLOTS];
extern uint8_t entryStubs[];
}

asm(R"(
    .pushsection .text.entry_stubs, "ax"
    .code16
    .p2align 3
entryStubs:
    .irp slot, 0, 1, 2, 3, 4, 5, 6, 7
    .p2align 3
    pushl $\slot
    jmp entryCommon
    .endr
entryCommon:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movl 40(%bp), %esi
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %dx
    movl %esp, %ecx
    movw %ax, %ss
    movl $entryStackTop, %esp
    pushl %ecx
    pushw %dx
    cld
    calll *entryHandlers(,%esi,4)
    popw %dx
    popl %ecx
    movw %dx, %ss
    movl %ecx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    addw $4, %sp
    iretw
    .code16gcc
    .popsection
    .pushsection .bss.entry_stack, "aw", @nobits
    .p2align 2
    .skip 2048
entryStackTop:
    .popsection
)");

FarPtr EntryPoint(InterruptHandler handler) {
    int slot = 0;
    while (slot < ENTRY_SLOTS && entryHandlers[slot] != handler && entryHandlers[slot] != nullptr) ++slot;
    if (slot == ENTRY_SLOTS) return FarPtr{};
    entryHandlers[slot] = handler;
    const auto stubs = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entryStubs));
    return FarPtr{TransferBuffer().segment, static_cast<uint16_t>(stubs + slot * STUB_SIZE)};
}
