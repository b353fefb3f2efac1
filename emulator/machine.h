// The emulated PC: a processor's view of the board (port I/O, the interrupt
// flag, interrupt entry, far memory, software interrupts and far calls), the
// virtual clock that every access moves, and the board itself (the chips of a
// PC/AT or a PC-98, their BIOS, DOS and the keyboard).
//
// Cost model: each primitive the program calls costs virtual time (CostModel).
// When a processor runs the program's machine code instead (Processor), it
// charges its instructions itself, takes the interrupts and reaches the BIOS
// and DOS through the entry points in memory; the port bus, the clock and the
// poll skip are the same.
// Interrupts are taken at primitive boundaries while the interrupt flag is set
// and the interrupt controller asserts INTR, with the flag clear inside the
// handler. A poll that re-reads a register whose chip vouches for its value
// until a later edge, with nothing else happening in between, jumps the clock
// to that edge (or to the next event, whichever is first): the loop sees the
// same values it would have seen, at a fraction of the host's work.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emulator/calendar.h"
#include "emulator/memory.h"
#include "emulator/port_bus.h"
#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "platform/registers.h"

class Board;
class Dos;
class Keyboard;

enum class MachineKind : uint8_t { At, Pc98 };

// The PC-98 BIOS work-area bytes that the program reads.
struct Pc98WorkArea {
    uint8_t b0458 = 0;
    uint8_t b0459 = 0;
    uint8_t b045B = 0;
    uint8_t b0501 = 0;
    uint8_t b053C = 0;
    uint8_t b054C = 0;
};

struct MachineConfig {
    MachineKind kind = MachineKind::At;
    // PC/AT: the serial-port bases in the BIOS data area; 0 models a missing port.
    uint16_t com1Base = 0x3F8;
    uint16_t com2Base = 0x2F8;
    // PC/AT: timer channel 0 left by the BIOS in mode 2 (odd counts) instead of mode 3.
    bool pitMode2 = false;
    // PC-98: the 8253 runs from 1.9968 MHz instead of 2.4576 MHz.
    bool pc98SlowTimerClock = false;
    Pc98WorkArea work;
    // PC-98: the expansion board's routing switches for channels 1 and 2 (0 to 3).
    std::array<uint8_t, 2> boardSetting{0, 0};
    // Far heap given to the program; 0 makes every allocation fail.
    uint32_t farHeapBytes = 0x40000;
    CivilTime startTime{2026, 12, 20, 10, 0, 0};
};

// Virtual time each primitive costs. Port I/O, flag changes and far memory
// accesses also carry the program's own instructions around them (loop
// control, arithmetic, the call), which the machine cannot see otherwise.
struct CostModel {
    static constexpr Nanos BUS_IO = 1000;  // the port access itself
    static constexpr Nanos PROGRAM_CODE = 750;

    Nanos io = BUS_IO + PROGRAM_CODE;
    Nanos flag = 250 + PROGRAM_CODE;
    Nanos farMemory = 200 + PROGRAM_CODE;
    Nanos farCall = 2000;
    Nanos biosCall = 10000;
    Nanos dosCall = 20000;
    Nanos consoleByte = 30000;  // DOS and the BIOS putting one character on the screen
    Nanos interruptEntry = 5000;
};

struct MachineStats {
    uint64_t interruptsTaken = 0;
    uint64_t pollSkips = 0;
    Nanos cpuTimeSpent = 0;
    std::array<uint64_t, 256> softwareInterrupts{};
};

// In real-time mode something keeps the virtual clock in step with the wall
// clock; it is asked at the virtual times it names and may block (waiting on
// a line's descriptor) until the wall clock has caught up.
class Pacer {
public:
    virtual ~Pacer() = default;
    // Returns the virtual time at which it wants to be asked again.
    virtual Nanos Pace(Nanos virtualNow, Nanos nextDue) = 0;
};

// Vector and acknowledge cycle of the interrupt controller that drives INTR.
class InterruptAcknowledge {
public:
    virtual ~InterruptAcknowledge() = default;
    virtual uint8_t Acknowledge() = 0;
};

using FarCode = std::function<void(Registers&)>;

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    // The machine as built: memory, chips, BIOS, DOS, keyboard and the clock
    // at time 0, keeping its allocations. Whatever was plugged into a serial
    // port is unplugged, and its timers must be gone. Not with a processor
    // attached.
    void Reset();

    const MachineConfig& Config() const { return config_; }
    MachineKind Kind() const { return config_.kind; }
    Clock& GetClock() { return clock_; }
    Memory& GetMemory() { return memory_; }
    PortBus& Ports() { return ports_; }
    Board& GetBoard() { return *board_; }
    Dos& GetDos() { return *dos_; }
    Keyboard& GetKeyboard() { return *keyboard_; }
    Calendar& GetCalendar() { return calendar_; }
    CostModel& Costs() { return costs_; }
    const MachineStats& Stats() const { return stats_; }
    void SetPacer(Pacer* pacer);
    // Whether the clock follows the wall clock (a pacer is set).
    bool RealTime() const { return pacer_ != nullptr; }

    // The serial port whose line side the cable plugs into: index 0 is COM1
    // (PC/AT 3F8h; PC-98 the built-in port); nullptr where there is none.
    SerialLineSide* SerialPort(int index);

    // The processor's side, as the program's primitives use it.
    uint8_t In8(uint16_t port) {
        const uint8_t value = ports_.Read(port);
        const Nanos hint = clock_.TakeStableHint();
        if (hint > clock_.Now()) {
            TrackPoll(port, value, hint);
        } else {
            streakLength_ = 0;  // no loop body through this read can skip
            Charge(costs_.io);
        }
        return value;
    }
    void Out8(uint16_t port, uint8_t value) {
        NoteChange();
        ports_.Write(port, value);
        Charge(costs_.io);
    }
    uint16_t In16(uint16_t port) {
        const uint8_t low = ports_.Read(port);
        const uint8_t high = ports_.Read(static_cast<uint16_t>(port + 1));
        clock_.TakeStableHint();
        streakLength_ = 0;  // word reads never take part in a poll skip
        Charge(costs_.io);
        return static_cast<uint16_t>(low | high << 8);
    }
    void Out16(uint16_t port, uint16_t value);
    bool InterruptFlag() const { return interruptFlag_; }
    void SetInterruptFlag(bool on) {
        interruptFlag_ = on;
        Charge(costs_.flag);
    }
    uint8_t FarRead8(SegOff at);
    uint16_t FarRead16(SegOff at);
    void FarWrite8(SegOff at, uint8_t value);
    void FarWrite16(SegOff at, uint16_t value);
    void CallInterrupt(uint8_t number, Registers& regs);
    void CallFar(SegOff entry, Registers& regs);
    void SpendCpuTime(Nanos time);
    SegOff ProgramEntry(void (*handler)());
    SegOff TransferBuffer() const { return TRANSFER_BUFFER; }

    // The board's side.
    void SetIntr(bool asserted);
    void SetInterruptController(InterruptAcknowledge* controller) { controller_ = controller; }
    // Installs host code of the BIOS or DOS at a far address of the system's
    // code segment and returns it: an interrupt entry, whose byte in memory
    // is an IRET. At a given address: a far-call entry (a device's strategy
    // and interrupt routines), whose byte is a RETF.
    SegOff InstallFarCode(FarCode code);
    void InstallFarCodeAt(SegOff at, FarCode code);
    // The host code entered at a linear address, or nullptr. Asked before
    // every block the processor runs, so most addresses are turned away by
    // a mark per 16 bytes before the map is looked at.
    const FarCode* FarCodeAt(uint32_t linear) const {
        if (linear >= Memory::SIZE || !farCodeMarks_[linear / FAR_CODE_GRAIN]) return nullptr;
        const auto code = farCode_.find(linear);
        return code == farCode_.end() ? nullptr : &code->second;
    }
    // A DOS service that must call the program back (the critical-error
    // and Ctrl-C interrupts, 24h and 23h) asks for it here: once the service
    // returns, interrupt number is entered with the registers it left, and
    // then runs on the handler's registers when the handler returns, before
    // the service returns to its caller.
    void ChainInterrupt(uint8_t number, FarCode then);
    // The processor's side: the interrupt a service chained, if any, and
    // the entry its handler must return to.
    std::optional<uint8_t> TakeChainedInterrupt() { return std::exchange(chained_, std::nullopt); }
    SegOff ChainReturn() const { return chainReturn_; }
    // Lets time pass while the processor waits (with interrupts as the flag
    // allows) until ready() holds or the clock reaches limit; false at the limit.
    bool WaitUntil(const std::function<bool()>& ready, Nanos limit);

    // The processor's side, when one runs the program's machine code. From
    // here on the flag above stays clear (the processor keeps its own) and a
    // port access costs only the bus time: the instructions around it are
    // charged as instructions.
    void AttachProcessor();
    bool InterruptRequested() const { return intr_ && controller_ != nullptr; }
    // The acknowledge cycle: the vector of the interrupt being taken.
    uint8_t AcknowledgeInterrupt();
    void NoteSoftwareInterrupt(uint8_t number) {
        NoteChange();
        ++stats_.softwareInterrupts[number];
    }
    // Time the processor spends on its own instructions; nothing a poll sees.
    void Elapse(Nanos time) { Charge(time); }
    // The first time at which the clock must be brought up to date: the
    // next timer due or the pacer's next question.
    Nanos NextDeadline() const { return std::min(clock_.NextDue(), pacerNext_); }

    static constexpr SegOff TRANSFER_BUFFER{0x1800, 0x0000};
    static constexpr uint16_t PROGRAM_CODE_SEGMENT = 0x1000;
    static constexpr uint16_t SYSTEM_CODE_SEGMENT = 0xF000;

private:
    void Build();
    void Charge(Nanos cost) {
        clock_.AdvanceTo(clock_.Now() + cost);
        if (intr_ && interruptFlag_) ServiceInterrupt();
        if (clock_.Now() >= pacerNext_) pacerNext_ = pacer_->Pace(clock_.Now(), clock_.NextDue());
    }
    void ServiceInterrupt();
    void Dispatch(uint8_t vector, Registers& regs);
    void NoteChange() { ++changes_; }
    void TrackPoll(uint16_t port, uint8_t value, Nanos hint);
    Nanos LoopStableUntil(uint16_t port, uint8_t value) const;

    MachineConfig config_;
    CostModel costs_;
    MachineStats stats_;
    Clock clock_;
    Memory memory_;
    PortBus ports_;
    Calendar calendar_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Board> board_;

    bool interruptFlag_ = true;
    bool intr_ = false;
    InterruptAcknowledge* controller_ = nullptr;
    Pacer* pacer_ = nullptr;
    Nanos pacerNext_ = NEVER;

    static constexpr uint32_t FAR_CODE_GRAIN = 16;
    void AddFarCode(uint32_t linear, FarCode code);
    std::unordered_map<uint32_t, FarCode> farCode_;
    std::bitset<Memory::SIZE / FAR_CODE_GRAIN> farCodeMarks_;
    std::unordered_map<void (*)(), SegOff> programEntries_;
    std::optional<uint8_t> chained_;
    std::vector<FarCode> chainThens_;  // innermost last
    SegOff chainReturn_;
    static constexpr uint16_t FIRST_SYSTEM_OFFSET = 0x1000;
    static constexpr uint16_t FIRST_PROGRAM_OFFSET = 0x0100;
    uint16_t nextSystemOffset_ = FIRST_SYSTEM_OFFSET;
    uint16_t nextProgramOffset_ = FIRST_PROGRAM_OFFSET;

    // The reads since anything last happened (see the header): a read that
    // repeats an earlier one closes a loop body made of the reads between.
    struct PollEntry {
        uint16_t port;
        uint8_t value;
        Nanos stableUntil;
    };
    uint64_t changes_ = 0;
    uint64_t streakEpoch_ = ~0ull;
    std::array<PollEntry, 8> streak_{};
    uint8_t streakLength_ = 0;
};

// Thrown by DOS when the program ends (INT 21h AH = 4Ch); the host catches it.
struct ProgramExit {
    int code;
};
