/*
 * Runs host functions as though they were code at far addresses of the emulated PC, and moves the
 * virtual clock as the program uses ports, memory and interrupts. Port and far memory accesses
 * finish in Charge, which lets time pass, takes a pending interrupt and asks the pacer, so a
 * handler can run nested inside an access. Hardware and software interrupts meet in Dispatch,
 * which finds the host function through the vector in memory. Build needs empty code tables and
 * rewound offsets, which Reset restores before calling it.
 */
#include "emulator/machine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "emulator/board.h"
#include "emulator/dos.h"
#include "emulator/keyboard.h"

namespace {
constexpr uint8_t OPCODE_IRET = 0xCF;
constexpr uint8_t OPCODE_RETF = 0xCB;

std::string FarText(SegOff at) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", at.segment, at.offset);
    return text;
}
}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config), calendar_(clock_, config.startTime) { Build(); }

// Defaulted here because the unique_ptr members need Board, Dos and Keyboard as complete types.
Machine::~Machine() = default;

void Machine::Reset() {
    // The board goes before the clock is reset, so that no chip still holds a timer on it.
    board_.reset();
    dos_.reset();
    keyboard_.reset();
    clock_.Reset();
    memory_.Clear();
    ports_.Clear();
    costs_ = CostModel{};
    stats_ = MachineStats{};
    interruptFlag_ = true;
    intr_ = false;
    controller_ = nullptr;
    pacer_ = nullptr;
    pacerNext_ = NEVER;
    farCode_.clear();
    farCodeMarks_.reset();
    programEntries_.clear();
    chained_.reset();
    chainThens_.clear();
    nextSystemOffset_ = FIRST_SYSTEM_OFFSET;
    nextProgramOffset_ = FIRST_PROGRAM_OFFSET;
    changes_ = 0;
    streakEpoch_ = ~0ull;
    streakLength_ = 0;
    Build();
}

void Machine::Build() {
    chainReturn_ = InstallFarCode([this](Registers& regs) {
        // Popped before it runs, because it may chain another interrupt and push onto the same
        // vector.
        const FarCode then = std::move(chainThens_.back());
        chainThens_.pop_back();
        then(regs);
    });
    keyboard_ = std::make_unique<Keyboard>(clock_);
    dos_ = std::make_unique<Dos>(*this);
    board_ = config_.kind == MachineKind::At ? MakeAtBoard(*this) : MakePc98Board(*this);
}

void Machine::SetPacer(Pacer* pacer) {
    pacer_ = pacer;
    // A new pacer is asked at the next Charge; NEVER keeps Charge from calling through a null
    // pacer_.
    pacerNext_ = pacer != nullptr ? clock_.Now() : NEVER;
}

SerialLineSide* Machine::SerialPort(int index) { return board_->SerialPort(index); }

void Machine::ServiceInterrupt() {
    if (controller_ == nullptr) return;
    const uint8_t vector = controller_->Acknowledge();
    ports_.InterruptTaken(vector);
    ++stats_.interruptsTaken;
    NoteChange();
    interruptFlag_ = false;
    Registers regs;
    // Advances the clock directly; the Charge that led here asks the pacer after the handler
    // returns.
    clock_.Advance(costs_.interruptEntry);
    Dispatch(vector, regs);
    interruptFlag_ = true;  // IRET restores the flags pushed at entry
}

void Machine::Dispatch(uint8_t vector, Registers& regs) {
    const SegOff entry = memory_.Vector(vector);
    // The key is the linear address, so F000:1000 and F100:0000 both find the code at F1000h.
    const auto code = farCode_.find(entry.Linear());
    if (code == farCode_.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "interrupt %02Xh entered %s, where no code is", vector,
                      FarText(entry).c_str());
        throw std::runtime_error(text);
    }
    code->second(regs);
}

// Walks back to the latest read of the same port. If it gave the same value, the reads since then
// form the loop body, and the earliest of their limits is returned; 0 means no skip.
Nanos Machine::LoopStableUntil(uint16_t port, uint8_t value) const {
    Nanos stable = NEVER;
    for (int i = streakLength_ - 1; i >= 0; --i) {
        const PollEntry& entry = streak_[i];
        stable = std::min(stable, entry.stableUntil);
        if (entry.port == port) return entry.value == value ? stable : 0;
    }
    return 0;
}

void Machine::TrackPoll(uint16_t port, uint8_t value, Nanos hint) {
    // Both counters only grow between resets, so an equal sum means neither a noted change nor a
    // timer has intervened.
    const uint64_t epoch = changes_ + clock_.FiredCount();
    if (epoch != streakEpoch_) {
        streakEpoch_ = epoch;
        streakLength_ = 0;
    }
    const Nanos stable = std::min(hint, LoopStableUntil(port, value));
    if (streakLength_ == streak_.size()) {
        std::copy(streak_.begin() + 1, streak_.end(), streak_.begin());
        --streakLength_;
    }
    streak_[streakLength_++] = PollEntry{port, value, hint};
    Charge(costs_.io);
    // The charge above may have fired a timer or run a handler, so the epoch is compared again
    // before skipping.
    if (stable <= clock_.Now() || epoch != changes_ + clock_.FiredCount()) return;
    // With the clock at 11750, values stable until 50000 and a timer due at 30000, the skip
    // charges 18250 and stops at the timer.
    const Nanos target = std::min(stable, clock_.NextDue());
    if (target <= clock_.Now() || target == NEVER) return;
    ++stats_.pollSkips;
    Charge(target - clock_.Now());
}

void Machine::Out16(uint16_t port, uint16_t value) {
    NoteChange();
    ports_.Write(port, static_cast<uint8_t>(value));
    ports_.Write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    Charge(costs_.io);
}

uint8_t Machine::FarRead8(SegOff at) {
    // Read before charging, since Charge may run a handler that changes this byte.
    const uint8_t value = memory_.Read8(at.Linear());
    Charge(costs_.farMemory);
    return value;
}

uint16_t Machine::FarRead16(SegOff at) {
    const uint16_t value = memory_.Read16(at.Linear());
    Charge(costs_.farMemory);
    return value;
}

void Machine::FarWrite8(SegOff at, uint8_t value) {
    memory_.Write8(at.Linear(), value);
    Charge(costs_.farMemory);
}

void Machine::FarWrite16(SegOff at, uint16_t value) {
    memory_.Write16(at.Linear(), value);
    Charge(costs_.farMemory);
}

void Machine::CallInterrupt(uint8_t number, Registers& regs) {
    NoteChange();
    ++stats_.softwareInterrupts[number];
    const bool flag = interruptFlag_;
    interruptFlag_ = false;  // INT clears IF; the handler may wait with it set again
    Dispatch(number, regs);
    // Each pass enters the chained handler, then runs its continuation through the chain return
    // entry; that may chain again, hence the loop.
    while (const auto chained = TakeChainedInterrupt()) {
        Dispatch(*chained, regs);
        farCode_.at(chainReturn_.Linear())(regs);
    }
    interruptFlag_ = flag;
    // Costs no time, but takes an interrupt held back while the flag was clear.
    Charge(0);
}

// The number is taken before its handler runs, while the continuation stays stacked until the
// handler returns. A service chained inside that handler therefore finishes first.
void Machine::ChainInterrupt(uint8_t number, FarCode then) {
    chained_ = number;
    chainThens_.push_back(std::move(then));
}

void Machine::CallFar(SegOff entry, Registers& regs) {
    NoteChange();
    Charge(costs_.farCall);
    const auto code = farCode_.find(entry.Linear());
    if (code == farCode_.end()) throw std::runtime_error("far call to " + FarText(entry) + ", where no code is");
    code->second(regs);
}

void Machine::SpendCpuTime(Nanos time) {
    NoteChange();
    stats_.cpuTimeSpent += time;
    // Charged in one piece, so an interrupt raised partway is entered only after the whole time
    // has passed.
    Charge(time);
}

// Gives a handler one lasting address: the first gets 1000:0100, the next 1000:0110, and asking
// again returns the same one.
SegOff Machine::ProgramEntry(void (*handler)()) {
    const auto known = programEntries_.find(handler);
    if (known != programEntries_.end()) return known->second;
    const SegOff at{PROGRAM_CODE_SEGMENT, nextProgramOffset_};
    nextProgramOffset_ = static_cast<uint16_t>(nextProgramOffset_ + 0x10);
    AddFarCode(at.Linear(), [handler](Registers&) { handler(); });
    programEntries_[handler] = at;
    return at;
}

SegOff Machine::InstallFarCode(FarCode code) {
    const SegOff at{SYSTEM_CODE_SEGMENT, nextSystemOffset_};
    nextSystemOffset_ = static_cast<uint16_t>(nextSystemOffset_ + 0x10);
    AddFarCode(at.Linear(), std::move(code));
    memory_.Write8(at.Linear(), OPCODE_IRET);
    return at;
}

void Machine::InstallFarCodeAt(SegOff at, FarCode code) {
    AddFarCode(at.Linear(), std::move(code));
    memory_.Write8(at.Linear(), OPCODE_RETF);
}

void Machine::AddFarCode(uint32_t linear, FarCode code) {
    farCode_[linear] = std::move(code);
    // FarCodeAt sees only marked grains, so the map and marks must change together; F1000h sets
    // mark F100h.
    farCodeMarks_.set(linear / FAR_CODE_GRAIN);
}

void Machine::AttachProcessor() {
    // With the flag clear, Charge never services interrupts; the processor must check
    // InterruptRequested and call AcknowledgeInterrupt.
    interruptFlag_ = false;
    costs_.io = CostModel::BUS_IO;
}

// Requires a controller, which InterruptRequested confirms; entering the handler and charging for
// it are left to the caller.
uint8_t Machine::AcknowledgeInterrupt() {
    ++stats_.interruptsTaken;
    NoteChange();
    const uint8_t vector = controller_->Acknowledge();
    ports_.InterruptTaken(vector);
    return vector;
}

// Only records the level, so a chip may call it mid-access; the interrupt waits for the next
// Charge.
void Machine::SetIntr(bool asserted) { intr_ = asserted; }

bool Machine::WaitUntil(const std::function<bool()>& ready, Nanos limit) {
    NoteChange();
    while (!ready()) {
        if (clock_.Now() >= limit) return false;
        const Nanos next = std::min(clock_.NextDue(), limit);
        if (next == NEVER) return false;  // nothing can change any more
        // Jumps to the next event, or spends one port access when that event is already due, so
        // the loop still advances.
        Charge(next > clock_.Now() ? next - clock_.Now() : costs_.io);
    }
    return true;
}
