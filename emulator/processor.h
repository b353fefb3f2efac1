// The machine's x86 processor: a 386-class core of the Unicorn library in
// 16-bit real mode, running machine code on the machine's own 1 MiB (the
// IVT, the BIOS data area, the work area and the far heap are the bytes the
// chips, the BIOS and DOS see; the first 64 KiB also appear above 1 MiB, as
// the address wrap of an 8086 leaves them).
//
// - `in` and `out` reach the port bus, with the machine's poll skip at `in`.
// - Time: every instruction costs INSTRUCTION_TIME, counted a translated
//   block at a time as the block starts (its instruction count asked of the
//   core once per block); an interrupt entry costs INTERRUPT_ENTRY_TIME.
//   The count is owed to the clock and paid when anything can see the clock
//   (a port access, an interrupt, the BIOS or DOS, a HLT) or when it would
//   pass the next timer or pacer time: the same times as paying each block
//   at once, for much less work per block.
// - Hardware interrupts are taken between blocks while IF is set and the
//   controller asserts INTR: FLAGS, CS and IP are pushed, IF and TF
//   cleared, and the handler entered through the IVT. (Stopped at a block's
//   start, the core has its registers in step and the block not yet run.
//   One block hook does it all: hooking every instruction, or code hooks of
//   narrow ranges beside a wide one, makes the core several times slower.)
// - INT n enters through the IVT the same way. The host code of the BIOS and
//   DOS runs when the processor reaches its entry point; the IRET there then
//   returns with the carry and zero flags the service set.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>

#include "emulator/virtual_clock.h"
#include "platform/registers.h"

class Machine;
struct uc_struct;

// What Run throws once RequestStop has been called.
struct ProcessorStopped {};

// Where a program starts: its code, stack and data segments.
struct RealModeEntry {
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0, ds = 0, es = 0;
};

// The core this build runs programs on, for --version: "Unicorn 2.1.1", or
// "none" in a build without it.
std::string ProcessorCoreVersion();
// Whether this build has a core at all (the Windows build has none).
bool ProcessorBuiltIn();

class Processor {
public:
    // A 386 at 16 MHz at four clocks per instruction on average; an
    // interrupt or INT n takes 37 clocks.
    static constexpr Nanos INSTRUCTION_TIME = 250;
    static constexpr Nanos INTERRUPT_ENTRY_TIME = 2312;

    explicit Processor(Machine& machine);
    ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // Loads the registers a loader leaves: the segments, IP and SP, the
    // general registers clear, IF set.
    void Start(const RealModeEntry& entry);
    // Runs until the program ends through DOS and returns its exit code.
    // A fault of the program (an unmapped address, an invalid instruction,
    // an interrupt where no code is) throws std::runtime_error.
    int Run();

    // Stops the running program at its next block, from a signal handler:
    // its Run throws ProcessorStopped.
    static void RequestStop();

private:
    enum class Stop : uint8_t { None, Interrupt, Chain, Flush };

    // A translated block's instruction count, kept by its address and size:
    // a small direct-mapped cache in front of every block met so far, so
    // that two hot blocks sharing a slot never ask the core again.
    struct BlockEntry {
        uint64_t address = ~0ull;
        uint32_t size = 0;
        uint32_t instructions = 0;
    };
    static constexpr size_t BLOCK_CACHE_SIZE = 4096;

    static void OnBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static uint32_t OnIn(uc_struct* uc, uint32_t port, int size, void* self);
    static void OnOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
    static void OnInterrupt(uc_struct* uc, uint32_t number, void* self);
    static void OnTranslated(uc_struct* uc, void* current, void* previous, void* self);
    void FlushTranslations();

    template <typename F>
    void Guarded(F&& step);
    // Pays the owed time. Synced pays it, runs step and learns the next
    // deadline, which step may have moved.
    void Settle();
    template <typename F>
    void Synced(F&& step);
    // A hook's service of the machine: Synced, under Guarded.
    template <typename F>
    void Serve(F&& step);
    // Fibonacci hashing: blocks whose addresses differ by a multiple of a
    // power of two (a hot loop and the routine it calls) rarely share a slot.
    static constexpr uint32_t SLOT_MULTIPLIER = 0x9E3779B1u;
    static constexpr int SLOT_BITS = 12;
    static_assert(BLOCK_CACHE_SIZE == size_t{1} << SLOT_BITS);
    static size_t BlockSlot(uint64_t address) {
        return static_cast<uint32_t>(address * SLOT_MULTIPLIER) >> (32 - SLOT_BITS);
    }
    uint32_t BlockInstructions(uint64_t address, uint32_t size) {
        const BlockEntry& entry = blocks_[BlockSlot(address)];
        return entry.address == address && entry.size == size ? entry.instructions : LearnBlock(address, size);
    }
    uint32_t LearnBlock(uint64_t address, uint32_t size);
    void Enter(uint8_t vector, uint16_t returnIp);
    void RunFarCode(uint32_t linear);
    void EnterChained();
    void Halt();
    std::string Location() const;
    uint32_t Read(int reg) const;
    void Write(int reg, uint32_t value);
    Registers ReadRegisters() const;
    void WriteRegisters(const Registers& regs);

    Machine& machine_;
    uc_struct* uc_ = nullptr;
    Nanos owed_ = 0;
    Nanos owedLimit_ = 0;
    std::array<BlockEntry, BLOCK_CACHE_SIZE> blocks_{};
    std::unordered_map<uint64_t, uint32_t> learned_;
    // Translations made since the core's cache was last emptied.
    uint32_t translations_ = 0;
    Stop stop_ = Stop::None;
    uint8_t chained_ = 0;  // the interrupt a service chained (Stop::Chain)
    std::optional<int> exitCode_;
    std::exception_ptr failure_;
};
