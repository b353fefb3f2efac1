// WAIT.COM: waits a number of seconds (WAIT 2; one when none is given, at
// most 60) by DOS's clock, then ends. A batch file that ends DOSBox with
// `exit` runs it first, so that the serial line carries the last bytes the
// UART still holds before DOSBox drops it.
#include "platform/platform.h"
#include "transfer/program.h"

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t GET_TIME = 0x2C;
constexpr uint32_t HUNDREDTHS_PER_SECOND = 100;
constexpr uint32_t HUNDREDTHS_PER_DAY = 24 * 60 * 60 * HUNDREDTHS_PER_SECOND;
constexpr uint32_t SECONDS_MAX = 60;

// DOS's time of day in hundredths of a second.
uint32_t Now() {
    Registers regs;
    regs.SetAh(GET_TIME);
    CallInterrupt(DOS, regs);
    return ((regs.ch() * 60u + regs.cl()) * 60u + regs.dh()) * HUNDREDTHS_PER_SECOND + regs.dl();
}

uint32_t SecondsOf(const char* text) {
    uint32_t seconds = 0;
    for (const char* c = text; *c >= '0' && *c <= '9' && seconds <= SECONDS_MAX; ++c) {
        seconds = seconds * 10 + static_cast<uint32_t>(*c - '0');
    }
    return seconds < SECONDS_MAX ? seconds : SECONDS_MAX;
}

}  // namespace

int ProgramStart(int argc, char** argv) {
    const uint32_t wait = (argc > 1 ? SecondsOf(argv[1]) : 1) * HUNDREDTHS_PER_SECOND;
    const uint32_t start = Now();
    while ((Now() + HUNDREDTHS_PER_DAY - start) % HUNDREDTHS_PER_DAY < wait) {
    }
    return 0;
}
