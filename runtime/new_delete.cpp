// new and delete over the near heap. Without exceptions a failed new cannot
// be reported to its caller: the program ends with a message instead.
#include <cstddef>

#include "platform/platform.h"
#include "runtime/heap.h"

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t WRITE_FILE = 0x40;
constexpr uint16_t STDERR_HANDLE = 2;
constexpr int OUT_OF_MEMORY_EXIT = 1;
constexpr char OUT_OF_MEMORY[] = "Not enough memory\r\n";

[[noreturn]] void OutOfMemory() {
    Registers regs;
    regs.SetAh(WRITE_FILE);
    regs.bx = STDERR_HANDLE;
    regs.cx = sizeof OUT_OF_MEMORY - 1;
    regs.ds = TransferBuffer().segment;
    regs.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(OUT_OF_MEMORY));
    CallInterrupt(DOS, regs);
    ExitProgram(OUT_OF_MEMORY_EXIT);
}

}  // namespace

void* operator new[](size_t bytes) {
    void* p = HeapAllocate(bytes);
    if (p == nullptr) OutOfMemory();
    return p;
}

void operator delete[](void* p) noexcept { HeapFree(p); }
void operator delete[](void* p, size_t) noexcept { HeapFree(p); }
