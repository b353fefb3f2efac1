// The critical-error entry: its answer goes back in AL, which the common
// interrupt entry would put back as it was, so it is a stub of its own.
#include "platform/platform.h"

extern "C" uint8_t failCriticalError[];

asm(R"(
    .pushsection .text.critical_error, "ax"
    .code16
failCriticalError:
    movb $3, %al    # Fail
    iretw
    .code16gcc
    .popsection
)");

FarPtr CriticalErrorFailEntry() {
    return FarPtr{TransferBuffer().segment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(failCriticalError))};
}
