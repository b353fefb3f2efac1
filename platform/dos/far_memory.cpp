// Far memory through ES, which is put back at once: the compiled code
// keeps ES equal to DS for its string instructions.
#include "platform/platform.h"

namespace {
uint8_t transferBuffer[TRANSFER_BUFFER_SIZE];
}  // namespace

uint8_t FarRead8(FarPtr at) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%2), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(at.segment), "r"(static_cast<uint32_t>(at.offset))
                 : "memory");
    return value;
}

uint16_t FarRead16(FarPtr at) {
    uint16_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%2), %0\n\tpopw %%es"
                 : "=r"(value)
                 : "r"(at.segment), "r"(static_cast<uint32_t>(at.offset))
                 : "memory");
    return value;
}

// One string move from DS:SI, with DS put back at once.
void FarReadBytes(FarPtr from, void* to, uint16_t count) {
    uint32_t source = from.offset;
    auto destination = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(to));
    uint32_t left = count;
    asm volatile("pushw %%ds\n\tmovw %3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(source), "+D"(destination), "+c"(left)
                 : "r"(from.segment)
                 : "memory");
}

void FarWrite8(FarPtr at, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(at.segment), "r"(static_cast<uint32_t>(at.offset)), "q"(value)
                 : "memory");
}

void FarWrite16(FarPtr at, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(at.segment), "r"(static_cast<uint32_t>(at.offset)), "r"(value)
                 : "memory");
}

FarPtr TransferBuffer() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return FarPtr{segment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(transferBuffer))};
}
