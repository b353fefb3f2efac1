// A DOS program of the DOSBox tests: once the serial line has settled (a
// few timer ticks, so that DOSBox shifts out what is still in its UART
// before the batch file ends it), prints COM1's interrupt vector and the
// interrupt controller's mask, to be compared before and after HAKOBU.
#include "platform/platform.h"
#include "transfer/program.h"

namespace {
constexpr uint8_t COM1_VECTOR = 0x0C;
constexpr uint16_t PIC_MASK = 0x21;
constexpr FarPtr TIMER_TICKS{0x0040, 0x006C};
constexpr uint16_t SETTLE_TICKS = 3;
}  // namespace

int ProgramStart(int, char**) {
    const uint16_t start = FarRead16(TIMER_TICKS);
    while (static_cast<uint16_t>(FarRead16(TIMER_TICKS) - start) < SETTLE_TICKS) {
    }
    const FarPtr vector = GetVector(COM1_VECTOR);
    ConsolePrintf("vector %02X %04X:%04X, mask %02X\r\n", COM1_VECTOR, vector.segment, vector.offset,
                  PortIn8(PIC_MASK));
    return 0;
}
