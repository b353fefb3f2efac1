#include "emulator/i8259.h"

namespace {
uint8_t Bit(int line) { return static_cast<uint8_t>(1u << line); }
}  // namespace

void I8259::SetInput(uint8_t line, bool level) {
    const uint8_t bit = Bit(line);
    const bool was = (inputs_ & bit) != 0;
    if (level == was) return;
    if (level) {
        inputs_ |= bit;
        r_.irr |= bit;
    } else {
        inputs_ &= static_cast<uint8_t>(~bit);
        r_.irr &= static_cast<uint8_t>(~bit);
    }
    Update();
}

void I8259::AttachSlave(uint8_t line, I8259* slave) { slaves_[line] = slave; }

uint8_t I8259::ReadRegister(uint8_t reg) {
    if (reg == REG_DATA) return r_.imr;
    return r_.readIsr ? r_.isr : r_.irr;
}

void I8259::WriteRegister(uint8_t reg, uint8_t value) {
    if (reg == REG_COMMAND) {
        WriteCommand(value);
    } else {
        WriteData(value);
    }
}

void I8259::WriteCommand(uint8_t value) {
    if ((value & ICW1_INIT) != 0) {
        r_ = Registers{};
        r_.icw1 = value;
        expect_ = Expect::Icw2;
    } else if ((value & OCW_SELECT_OCW3) != 0) {
        if ((value & OCW3_RR) != 0) r_.readIsr = (value & OCW3_RIS) != 0;
    } else {
        WriteOcw2(value);
    }
    Update();
}

void I8259::WriteData(uint8_t value) {
    const bool single = (r_.icw1 & ICW1_SNGL) != 0;
    const bool withIcw4 = (r_.icw1 & ICW1_IC4) != 0;
    switch (expect_) {
        case Expect::Icw2:
            r_.icw2 = value;
            expect_ = !single ? Expect::Icw3 : withIcw4 ? Expect::Icw4 : Expect::Ocw;
            break;
        case Expect::Icw3:
            r_.icw3 = value;
            expect_ = withIcw4 ? Expect::Icw4 : Expect::Ocw;
            break;
        case Expect::Icw4:
            r_.icw4 = value;
            expect_ = Expect::Ocw;
            break;
        case Expect::Ocw: r_.imr = value; break;
    }
    Update();
}

void I8259::WriteOcw2(uint8_t value) {
    switch (value & OCW2_COMMAND_MASK) {
        case OCW2_NONSPECIFIC_EOI: {
            const int line = HighestInService();
            if (line >= 0) r_.isr &= static_cast<uint8_t>(~Bit(line));
            break;
        }
        case OCW2_SPECIFIC_EOI: r_.isr &= static_cast<uint8_t>(~Bit(value & OCW2_LEVEL_MASK)); break;
        default: break;  // rotation and priority commands are not modelled
    }
}

uint8_t I8259::Acknowledge() {
    const int line = HighestPending();
    if (line < 0) return static_cast<uint8_t>(VectorBase() + SPURIOUS_LINE);
    const uint8_t bit = Bit(line);
    r_.irr &= static_cast<uint8_t>(~bit);
    r_.isr |= bit;
    const bool cascade = (r_.icw1 & ICW1_SNGL) == 0 && (r_.icw3 & bit) != 0 && slaves_[line] != nullptr;
    const uint8_t vector = cascade ? slaves_[line]->Acknowledge() : static_cast<uint8_t>(VectorBase() + line);
    Update();
    return vector;
}

// The highest-priority unmasked request above every level in service, or -1.
int I8259::HighestPending() const {
    const uint8_t pending = r_.irr & static_cast<uint8_t>(~r_.imr);
    for (int line = 0; line < LINES; ++line) {
        if ((r_.isr & Bit(line)) != 0) return -1;
        if ((pending & Bit(line)) != 0) return line;
    }
    return -1;
}

int I8259::HighestInService() const {
    for (int line = 0; line < LINES; ++line) {
        if ((r_.isr & Bit(line)) != 0) return line;
    }
    return -1;
}

void I8259::Update() {
    const bool level = expect_ == Expect::Ocw && HighestPending() >= 0;
    if (level == int_) return;
    int_ = level;
    if (onInterrupt) onInterrupt(level);
}
