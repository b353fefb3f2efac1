/*
 * Turns port accesses into UART state, and that state into an interrupt level, modem outputs and
 * finished characters. A written byte moves from the holding register to the shift register, where
 * a timer runs out its frame and hands it to onTransmit or, in loopback, back to the receiver.
 * Received characters end in Deliver, which fills the buffer and the status bits. Register
 * handlers such as ReadLsr change r_ first and then call UpdateInterrupt, which works out the
 * level afresh and reports it only when it differs.
 */
#include "emulator/ins8250.h"

namespace {

// Without PEN the other two bits have no say. STICK fixes the parity bit, and EPS then picks its
// level: LCR 2Bh gives mark, 3Bh space.
Parity ParityFromLcr(uint8_t lcr) {
    if ((lcr & Ins8250::LCR_PEN) == 0) return Parity::None;
    const bool even = (lcr & Ins8250::LCR_EPS) != 0;
    if ((lcr & Ins8250::LCR_STICK) != 0) return even ? Parity::Space : Parity::Mark;
    return even ? Parity::Even : Parity::Odd;
}

}  // namespace

Ins8250::Ins8250(Clock& clock) : clock_(clock), shiftDone_(clock, [this] { FinishCharacter(); }) {}

uint8_t Ins8250::ReadRegister(uint8_t reg) {
    switch (reg) {
        case REG_DATA: return (r_.lcr & LCR_DLAB) != 0 ? r_.dll : ReadData();
        case REG_IER: return (r_.lcr & LCR_DLAB) != 0 ? r_.dlm : r_.ier;
        case REG_IIR: return ReadIir();
        case REG_LCR: return r_.lcr;
        case REG_MCR: return r_.mcr;
        case REG_LSR: return ReadLsr();
        case REG_MSR: return ReadMsr();
        case REG_SCR: return r_.scr;
        default: return 0xFF;
    }
}

void Ins8250::WriteRegister(uint8_t reg, uint8_t value) {
    const bool dlab = (r_.lcr & LCR_DLAB) != 0;
    switch (reg) {
        case REG_DATA:
            if (dlab) WriteDivisorByte(r_.dll, value);
            else WriteData(value);
            break;
        case REG_IER:
            if (dlab) WriteDivisorByte(r_.dlm, value);
            else WriteIer(value);
            break;
        case REG_LCR: WriteLcr(value); break;
        case REG_MCR: WriteMcr(value); break;
        case REG_SCR: r_.scr = value; break;
        default: break;  // IIR, LSR and MSR are read-only
    }
}

uint16_t Ins8250::Divisor() const { return static_cast<uint16_t>(r_.dlm << 8 | r_.dll); }
uint8_t Ins8250::LineControl() const { return r_.lcr; }
uint8_t Ins8250::InterruptEnable() const { return r_.ier; }
uint8_t Ins8250::ModemControl() const { return r_.mcr; }
uint8_t Ins8250::LineStatus() const { return r_.lsr; }
uint8_t Ins8250::ModemStatus() const { return r_.msr; }

// The order of the tests is the priority: with IER 03h, a received byte and a pending THRE give
// 04h first, and 02h only once the data has been read. It leaves the THRE interrupt pending;
// ReadIir does the clearing.
uint8_t Ins8250::InterruptIdentification() const {
    if ((r_.ier & IER_RLS) != 0 && (r_.lsr & LSR_ERRORS) != 0) return IIR_RLS;
    if ((r_.ier & IER_RDA) != 0 && (r_.lsr & LSR_DR) != 0) return IIR_RDA;
    if ((r_.ier & IER_THRE) != 0 && threPending_) return IIR_THRE;
    if ((r_.ier & IER_MS) != 0 && (r_.msr & MSR_DELTAS) != 0) return IIR_MS;
    return IIR_NONE;
}

FrameFormat Ins8250::Format() const {
    FrameFormat f;
    // The cast makes the whole product a Nanos, since divisor 65535 gives about 1.05e15 before the
    // division. Divisor 12 gives about 104,167 ns, or 9600 baud; divisor 0 gives 0, which
    // StartShifting takes as no clock.
    f.bitTime = static_cast<Nanos>(Divisor()) * CLOCKS_PER_BIT * NANOS_PER_SECOND / CRYSTAL_HZ;
    f.dataBits = static_cast<uint8_t>(DATA_BITS_MIN + (r_.lcr & LCR_WLS_MASK));
    f.parity = ParityFromLcr(r_.lcr);
    if ((r_.lcr & LCR_STB) == 0) f.stopHalfBits = STOP_HALF_BITS_ONE;
    else f.stopHalfBits = f.dataBits == DATA_BITS_MIN ? STOP_HALF_BITS_ONE_AND_HALF : STOP_HALF_BITS_TWO;
    return f;
}

ModemOutputs Ins8250::Outputs() const {
    ModemOutputs out;
    if (Loopback()) return out;
    out.dtr = (r_.mcr & MCR_DTR) != 0;
    out.rts = (r_.mcr & MCR_RTS) != 0;
    out.breakOn = (r_.lcr & LCR_BREAK) != 0;
    return out;
}

void Ins8250::ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) {
    if (Loopback()) return;  // the receiver input is disconnected from the line
    Deliver(SampleCharacter(data, sentWith, Format()));
}

void Ins8250::SetModemInputs(const ModemInputs& inputs) {
    // Stored in loopback too, so that leaving loopback picks up the lines as they are by then.
    inputs_ = inputs;
    UpdateModemStatus();
    UpdateInterrupt();
}

uint8_t Ins8250::ReadData() {
    r_.lsr &= static_cast<uint8_t>(~LSR_DR);
    UpdateInterrupt();
    return r_.rbr;
}

void Ins8250::WriteData(uint8_t value) {
    r_.thr = value;
    thrFull_ = true;
    // Must precede StartShifting, which arms the interrupt again when the byte moves straight on.
    // An idle shifter takes LSR from 60h to 20h, a busy one from 20h to 00h.
    threPending_ = false;
    r_.lsr &= static_cast<uint8_t>(~LSR_THRE);
    if (!shifting_) StartShifting();
    UpdateInterrupt();
}

void Ins8250::WriteDivisorByte(uint8_t& latch, uint8_t value) {
    latch = value;
    if (shifting_ && !shiftDone_.Armed()) StartShifting();  // a stalled character gets its clock
}

void Ins8250::WriteIer(uint8_t value) {
    // Compared with the old IER, so this comes before the store. Going from 00h to 02h with an
    // empty holding register arms the interrupt at once; 02h to 03h does not.
    const bool threEnabled = (value & IER_THRE) != 0 && (r_.ier & IER_THRE) == 0;
    r_.ier = static_cast<uint8_t>(value & IER_MASK);
    if (threEnabled && (r_.lsr & LSR_THRE) != 0) threPending_ = true;
    UpdateInterrupt();
}

uint8_t Ins8250::ReadIir() {
    const uint8_t iir = InterruptIdentification();
    // Only a THRE actually reported is cleared; one hidden behind a higher cause stays pending for
    // a later read.
    if (iir == IIR_THRE) {
        threPending_ = false;
        UpdateInterrupt();
    }
    return iir;
}

uint8_t Ins8250::ReadLsr() {
    const uint8_t lsr = r_.lsr;
    r_.lsr &= static_cast<uint8_t>(~LSR_ERRORS);
    UpdateInterrupt();
    // THRE and TEMT hold until the character in the shift register ends.
    if (shifting_ && shiftDone_.Armed()) clock_.HintStableUntil(shiftDone_.Due());
    return lsr;
}

uint8_t Ins8250::ReadMsr() {
    const uint8_t msr = r_.msr;
    r_.msr &= static_cast<uint8_t>(~MSR_DELTAS);
    UpdateInterrupt();
    return msr;
}

void Ins8250::WriteLcr(uint8_t value) {
    r_.lcr = value;
    NoteOutputs();
}

void Ins8250::WriteMcr(uint8_t value) {
    r_.mcr = static_cast<uint8_t>(value & MCR_MASK);
    // LOOP switches the source of the modem lines, so the status is renewed before the interrupt
    // level. Writing 12h with MSR at 00h raises CTS and its delta, giving 11h.
    UpdateModemStatus();
    UpdateInterrupt();
    NoteOutputs();
}

// Moves the holding register into the idle shift register.
void Ins8250::StartShifting() {
    shifting_ = true;
    if (thrFull_) {
        shiftData_ = r_.thr;
        thrFull_ = false;
        r_.lsr |= LSR_THRE;
        threPending_ = true;
    }
    r_.lsr &= static_cast<uint8_t>(~LSR_TEMT);
    shiftFormat_ = Format();
    if (shiftFormat_.bitTime > 0) shiftDone_.ArmAt(clock_.Now() + shiftFormat_.FrameTime());
    else shiftDone_.Disarm();
}

void Ins8250::FinishCharacter() {
    // Copied because StartShifting below may overwrite both fields with the next character.
    const uint8_t data = static_cast<uint8_t>(shiftData_ & shiftFormat_.DataMask());
    const FrameFormat format = shiftFormat_;
    const bool looped = Loopback();
    const bool toLine = !looped && (r_.lcr & LCR_BREAK) == 0;
    if (toLine && !LineTakesCharacter()) {
        // The line is not ready, so the character stays in the shift register and is tried again a
        // fraction of a frame later, with loopback and break looked at afresh.
        shiftDone_.ArmAt(clock_.Now() + format.FrameTime() / HOLD_RECHECKS_PER_FRAME);
        return;
    }
    shifting_ = false;
    if (thrFull_) StartShifting();
    else r_.lsr |= LSR_TEMT;
    if (looped) Deliver(SampledCharacter{data, false, false});
    UpdateInterrupt();
    if (toLine && onTransmit) onTransmit(data, format);
}

void Ins8250::Deliver(const SampledCharacter& sampled) {
    // Tested before DR is set below. An unread byte followed by one with a parity error takes LSR
    // from 61h to 67h; error bits add up until LSR is read.
    if ((r_.lsr & LSR_DR) != 0) r_.lsr |= LSR_OE;
    r_.rbr = sampled.data;
    r_.lsr |= LSR_DR;
    if (sampled.parityError) r_.lsr |= LSR_PE;
    if (sampled.framingError) r_.lsr |= LSR_FE;
    UpdateInterrupt();
}

// The modem input lines as MSR's upper nibble: from the line, or in loopback
// from the chip's own modem control outputs.
uint8_t Ins8250::ModemLines() const {
    if (Loopback()) {
        uint8_t lines = 0;
        if ((r_.mcr & MCR_RTS) != 0) lines |= MSR_CTS;
        if ((r_.mcr & MCR_DTR) != 0) lines |= MSR_DSR;
        if ((r_.mcr & MCR_OUT1) != 0) lines |= MSR_RI;
        if ((r_.mcr & MCR_OUT2) != 0) lines |= MSR_DCD;
        return lines;
    }
    uint8_t lines = 0;
    if (inputs_.cts) lines |= MSR_CTS;
    if (inputs_.dsr) lines |= MSR_DSR;
    if (inputs_.ri) lines |= MSR_RI;
    if (inputs_.dcd) lines |= MSR_DCD;
    return lines;
}

void Ins8250::UpdateModemStatus() {
    const uint8_t lines = ModemLines();
    const uint8_t old = r_.msr;
    const uint8_t changed = static_cast<uint8_t>(old ^ lines);
    // Deltas stay until MSR is read, even if a line changes back. RI counts only when it drops:
    // 40h becomes 04h.
    uint8_t deltas = old & MSR_DELTAS;
    if ((changed & MSR_CTS) != 0) deltas |= MSR_DCTS;
    if ((changed & MSR_DSR) != 0) deltas |= MSR_DDSR;
    if ((changed & MSR_DCD) != 0) deltas |= MSR_DDCD;
    if ((old & MSR_RI) != 0 && (lines & MSR_RI) == 0) deltas |= MSR_TERI;
    r_.msr = static_cast<uint8_t>(lines | deltas);
}

void Ins8250::UpdateInterrupt() {
    const bool out2Pin = (r_.mcr & MCR_OUT2) != 0 && !Loopback();
    const bool level = out2Pin && InterruptIdentification() != IIR_NONE;
    if (level == lastInterrupt_) return;
    // Stored before the callback, so a nested call compares against the level being reported.
    lastInterrupt_ = level;
    if (onInterrupt) onInterrupt(level);
}

void Ins8250::NoteOutputs() {
    const ModemOutputs now = Outputs();
    if (now == lastOutputs_) return;
    lastOutputs_ = now;
    if (onModemOutputs) onModemOutputs(now);
}
