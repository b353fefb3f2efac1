// Start-up of the .COM program: DOS enters at 0100h with CS = DS = ES = SS
// on the program segment prefix and all free memory given to the program.
// The stack goes to the top of the 64 KiB segment, BSS is cleared, the
// memory block is cut to the segment so that the far heap can allocate,
// the near heap gets the room between the data and the stack, DOS's
// Ctrl-C and critical-error calls are answered by the program's own
// handlers, constructors run and the arguments are taken from the command
// tail.
#include <cstdint>

#include "platform/platform.h"
#include "runtime/heap.h"
#include "transfer/program.h"

extern "C" {
extern uint8_t __bss_start[], __bss_end[], __heap_end[];
extern void (*__init_array_start[])(), (*__init_array_end[])();
[[noreturn]] void DosStart();
}

asm(R"(
    .pushsection .startup, "ax"
    .code16
    .globl _start
_start:
    movl $__stack_top, %esp
    xorl %ebp, %ebp
    cld
    calll DosStart
    .code16gcc
    .popsection
)");

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t RESIZE_MEMORY = 0x4A;
constexpr uint16_t SEGMENT_PARAGRAPHS = 0x1000;
constexpr uint16_t COMMAND_TAIL_LENGTH = 0x80;
constexpr uint16_t COMMAND_TAIL = 0x81;
constexpr int ARGUMENTS_MAX = 64;
constexpr char PROGRAM_NAME[] = "HAKOBU";
constexpr char NO_MEMORY[] = "Not enough memory\r\n$";
constexpr uint8_t PRINT_STRING = 0x09;
constexpr int NO_MEMORY_EXIT = 1;

char commandTail[128];
char* arguments[ARGUMENTS_MAX + 1];

bool ShrinkMemoryBlock(uint16_t segment) {
    Registers regs;
    regs.SetAh(RESIZE_MEMORY);
    regs.es = segment;
    regs.bx = SEGMENT_PARAGRAPHS;
    CallInterrupt(DOS, regs);
    return !regs.carry;
}

[[noreturn]] void NotEnoughMemory(uint16_t segment) {
    Registers regs;
    regs.SetAh(PRINT_STRING);
    regs.ds = segment;
    regs.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(NO_MEMORY));
    CallInterrupt(DOS, regs);
    ExitProgram(NO_MEMORY_EXIT);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits the command tail (a length byte, the text, a carriage return) at
// blanks, in place.
int TakeArguments(uint16_t segment) {
    const uint8_t length = FarRead8(FarPtr{segment, COMMAND_TAIL_LENGTH});
    for (uint16_t i = 0; i < length && i < sizeof commandTail - 1; ++i) {
        commandTail[i] = static_cast<char>(FarRead8(FarPtr{segment, static_cast<uint16_t>(COMMAND_TAIL + i)}));
    }
    int argc = 0;
    arguments[argc++] = const_cast<char*>(PROGRAM_NAME);
    char* c = commandTail;
    while (argc < ARGUMENTS_MAX) {
        while (IsBlank(*c) || *c == '\r') *c++ = '\0';
        if (*c == '\0') break;
        arguments[argc++] = c;
        while (*c != '\0' && *c != '\r' && !IsBlank(*c)) ++c;
    }
    arguments[argc] = nullptr;
    return argc;
}

}  // namespace

void DosStart() {
    for (uint8_t* p = __bss_start; p < __bss_end; ++p) *p = 0;
    const uint16_t segment = TransferBuffer().segment;
    if (!ShrinkMemoryBlock(segment)) NotEnoughMemory(segment);
    HeapInit(__bss_end, __heap_end);
    InstallDosHandlers();
    for (auto* init = __init_array_start; init < __init_array_end; ++init) (*init)();
    const int argc = TakeArguments(segment);
    ExitProgram(ProgramStart(argc, arguments));
}
