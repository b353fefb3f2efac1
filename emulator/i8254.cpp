#include "emulator/i8254.h"

#include "emulator/port_bus.h"

namespace {
constexpr uint32_t FULL_COUNT = 0x10000;  // a written 0 counts 65536
constexpr uint8_t HIGH_MODES = 6;         // modes 6 and 7 are modes 2 and 3
constexpr uint8_t HIGH_MODE_ALIAS = 4;

uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value); }

// ticks modulo n; the BIOS's 65536 needs no division, which polled timers feel.
uint64_t Wrap(uint64_t ticks, uint32_t n) { return (n & (n - 1)) == 0 ? ticks & (n - 1) : ticks % n; }
uint8_t High(uint32_t value) { return static_cast<uint8_t>(value >> 8); }
}  // namespace

I8254::I8254(Clock& clock, uint32_t inputHz) : clock_(clock), inputHz_(inputHz) {}

uint8_t I8254::ReadRegister(uint8_t reg) {
    if (reg >= COUNTERS) return PortBus::OPEN_BUS;  // the control port is write-only
    return ReadCount(counters_[reg]);
}

void I8254::WriteRegister(uint8_t reg, uint8_t value) {
    if (reg == REG_CONTROL) {
        WriteControl(value);
    } else {
        WriteCount(reg, value);
    }
}

void I8254::WriteControl(uint8_t value) {
    const uint8_t select = value >> CW_SC_SHIFT;
    if (select == CW_SC_READ_BACK) return;
    Counter& c = counters_[select];
    if ((value & CW_RW_MASK) == CW_RW_LATCH) {
        if (!c.latched) {
            c.latch = CurrentCount(c);
            c.latched = true;
        }
        return;
    }
    c.held = CurrentCount(c);
    c.counting = false;
    c.control = value & (CW_RW_MASK | CW_MODE_MASK | CW_BCD);
    c.latched = false;
    c.readMsbNext = false;
    c.writeMsbNext = false;
}

void I8254::WriteCount(uint8_t index, uint8_t value) {
    Counter& c = counters_[index];
    switch (c.control & CW_RW_MASK) {
        case CW_RW_LSB: Load(index, value); break;
        case CW_RW_MSB: Load(index, static_cast<uint32_t>(value) << 8); break;
        case CW_RW_BOTH:
            if (!c.writeMsbNext) {
                c.lsbWritten = value;
                c.writeMsbNext = true;
            } else {
                c.writeMsbNext = false;
                Load(index, c.lsbWritten | static_cast<uint32_t>(value) << 8);
            }
            break;
        default: break;  // no control word yet
    }
}

void I8254::Load(uint8_t index, uint32_t count) {
    Counter& c = counters_[index];
    c.initial = count == 0 ? FULL_COUNT : count;
    c.loadedAt = clock_.Now();
    c.counting = true;
    const uint8_t mode = ModeOf(c);
    const bool periodic = mode == MODE_RATE_GENERATOR || mode == MODE_SQUARE_WAVE;
    const Nanos period = periodic ? (static_cast<Nanos>(c.initial) * NANOS_PER_SECOND + inputHz_ / 2) / inputHz_ : 0;
    if (onOutputPeriod[index]) onOutputPeriod[index](period);
}

uint8_t I8254::ReadCount(Counter& c) {
    const uint16_t value = c.latched ? c.latch : CurrentCount(c);
    bool done = true;
    uint8_t byte = Low(value);
    switch (c.control & CW_RW_MASK) {
        case CW_RW_MSB: byte = High(value); break;
        case CW_RW_BOTH:
            byte = c.readMsbNext ? High(value) : Low(value);
            done = c.readMsbNext;
            c.readMsbNext = !c.readMsbNext;
            break;
        default: break;
    }
    if (done) c.latched = false;
    return byte;
}

uint8_t I8254::ModeOf(const Counter& c) {
    const uint8_t mode = (c.control & CW_MODE_MASK) >> CW_MODE_SHIFT;
    return mode >= HIGH_MODES ? static_cast<uint8_t>(mode - HIGH_MODE_ALIAS) : mode;
}

uint16_t I8254::CurrentCount(const Counter& c) const {
    if (!c.counting) return c.held;
    const uint64_t ticks = TicksSince(c.loadedAt);
    const uint32_t n = c.initial;
    // A power of two (the BIOS's 65536) needs no division.
    const uint64_t inPeriod = (n & (n - 1)) == 0 ? ticks & (n - 1) : ticks % n;
    switch (ModeOf(c)) {
        case MODE_RATE_GENERATOR: return static_cast<uint16_t>(n - inPeriod);
        case MODE_SQUARE_WAVE: {
            // Each half of the wave counts down by two from the even start.
            const uint64_t firstHalf = (n + 1) / 2;
            const uint64_t start = n & ~1u;
            const uint64_t inHalf = inPeriod < firstHalf ? inPeriod : inPeriod - firstHalf;
            return static_cast<uint16_t>(start - 2 * inHalf);
        }
        default: return static_cast<uint16_t>(n - Wrap(ticks, FULL_COUNT));
    }
}

// Whole input-clock periods since start, exact for any length of run.
Nanos I8254::NextPeriodStart(uint8_t counter) const {
    const Counter& c = counters_[counter];
    const uint8_t mode = ModeOf(c);
    if (!c.counting || (mode != MODE_RATE_GENERATOR && mode != MODE_SQUARE_WAVE)) return NEVER;
    const uint64_t periods = TicksSince(c.loadedAt) / c.initial + 1;
    const uint64_t ticks = periods * c.initial;
    const uint64_t nanos = ticks / inputHz_ * NANOS_PER_SECOND + ticks % inputHz_ * NANOS_PER_SECOND / inputHz_;
    // Rounded up: at the edge's own nanosecond the count has reloaded.
    return c.loadedAt + static_cast<Nanos>(nanos) + 1;
}

uint64_t I8254::TicksSince(Nanos start) const {
    const uint64_t elapsed = static_cast<uint64_t>(clock_.Now() - start);
    const uint64_t seconds = elapsed / NANOS_PER_SECOND;
    const uint64_t rest = elapsed % NANOS_PER_SECOND;
    return seconds * inputHz_ + rest * inputHz_ / NANOS_PER_SECOND;
}
