// Software interrupts and far calls with the whole register block in and
// out. Both go through one far call: an interrupt is entered through a
// two-instruction stub (int n; retf) whose number is patched before the
// call, the far call flushing the prefetch queue after the patch.
#include "platform/platform.h"

namespace {

constexpr uint16_t FLAGS_CARRY = 0x0001;
constexpr uint16_t FLAGS_ZERO = 0x0040;

// The registers in the order the call routine loads and stores them.
struct CallBlock {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

struct RealModeTarget {
    uint16_t offset, segment;
};

}  // namespace

extern "C" {
RealModeTarget callTarget;
extern uint8_t interruptStub[];
void SoftwareCall(CallBlock* block) __attribute__((regparm(1)));
}

asm(R"(
    .pushsection .text.software_call, "ax"
    .code16
interruptStub:
    int $0
    lretw
    .globl SoftwareCall
SoftwareCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushl %eax
    movw %ax, %bx
    pushw 12(%bx)
    movw 14(%bx), %es
    movw 0(%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %si
    movw 10(%bx), %di
    movw 2(%bx), %bx
    popw %ds
    lcallw *%cs:callTarget
    pushfw
    pushw %ds
    pushw %bx
    pushw %cs
    popw %ds
    movw %sp, %bp
    movw 6(%bp), %bx
    movw %ax, 0(%bx)
    popw 2(%bx)
    popw 12(%bx)
    popw 16(%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %si, 8(%bx)
    movw %di, 10(%bx)
    movw %es, 14(%bx)
    popl %eax
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
    .code16gcc
    .popsection
)");

namespace {

void Call(RealModeTarget target, Registers& regs) {
    CallBlock block{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.ds, regs.es, 0};
    callTarget = target;
    SoftwareCall(&block);
    regs.ax = block.ax, regs.bx = block.bx, regs.cx = block.cx, regs.dx = block.dx;
    regs.si = block.si, regs.di = block.di, regs.ds = block.ds, regs.es = block.es;
    regs.carry = (block.flags & FLAGS_CARRY) != 0;
    regs.zero = (block.flags & FLAGS_ZERO) != 0;
}

}  // namespace

// The stub is written only when the number changes: a write to code makes
// a processor with a translation cache translate the stub again.
void CallInterrupt(uint8_t number, Registers& regs) {
    if (interruptStub[1] != number) interruptStub[1] = number;
    Call(RealModeTarget{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(interruptStub)), TransferBuffer().segment},
         regs);
}

void CallFar(FarPtr entry, Registers& regs) { Call(RealModeTarget{entry.offset, entry.segment}, regs); }
