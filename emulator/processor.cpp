#include "emulator/processor.h"

#include <unicorn/unicorn.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "emulator/board.h"
#include "emulator/machine.h"

namespace {

constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_ZERO = 0x0040;
constexpr uint32_t FLAG_TRAP = 0x0100;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
constexpr uint32_t FLAGS_AT_START = FLAG_INTERRUPT | 0x0002;  // bit 1 always reads as one
constexpr uint8_t OPCODE_HLT = 0xF4;
constexpr uint8_t OPCODE_IRET = 0xCF;
constexpr uint32_t WRAP_SIZE = 0x10000;
constexpr uint32_t SEGMENT_END = 0xFFFF;
constexpr uint64_t NO_END = 0xFFFFFFFFu;
// The stacked FLAGS of an INT, above the return IP and CS.
constexpr uint16_t STACKED_FLAGS = 4;
// The core keeps every translation until its buffer is full, and a program
// that changes its own code (an INT n whose n it patches in) has its block
// translated again each time. The cache is emptied after this many new
// translations, well before the buffer fills: the core's own emptying of a
// full buffer may happen inside a hook, where it crashes, and emptying
// touches the whole buffer, so the buffer is kept small.
constexpr uint32_t TRANSLATIONS_KEPT = 4096;
constexpr uint32_t TRANSLATION_BUFFER = 32u << 20;

volatile std::sig_atomic_t stopRequested = 0;
uc_struct* volatile running = nullptr;

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("processor: ") + what + ": " + uc_strerror(err));
}

}  // namespace

// Unicorn 2.1 keeps two small blocks of every memory mapping after uc_close;
// a sanitizer build tells LeakSanitizer so, and of nothing else, without a
// word on the terminal at exit.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HAKOBU_ADDRESS_SANITIZER
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define HAKOBU_ADDRESS_SANITIZER
#endif
#ifdef HAKOBU_ADDRESS_SANITIZER
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

bool ProcessorBuiltIn() { return true; }

std::string ProcessorCoreVersion() {
    unsigned major = 0, minor = 0;
    const unsigned version = uc_version(&major, &minor);
    return "Unicorn " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string((version >> 8) & 0xFF);
}

Processor::Processor(Machine& machine) : machine_(machine) {
    Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
    Check(uc_ctl_set_tcg_buffer_size(uc_, TRANSLATION_BUFFER), "size the translation buffer");
    uint8_t* bytes = machine.GetMemory().Bytes();
    Check(uc_mem_map_ptr(uc_, 0, Memory::SIZE, UC_PROT_ALL, bytes), "map memory");
    Check(uc_mem_map_ptr(uc_, Memory::SIZE, WRAP_SIZE, UC_PROT_ALL, bytes), "map the wrap");
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0), "hook blocks");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0, UC_X86_INS_IN), "hook in");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0, UC_X86_INS_OUT),
          "hook out");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0), "hook interrupts");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&OnTranslated), this, 1, 0),
          "hook translations");
    machine.AttachProcessor();
}

Processor::~Processor() { uc_close(uc_); }

void Processor::Start(const RealModeEntry& entry) {
    for (const int reg : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                          UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_FS, UC_X86_REG_GS}) {
        Write(reg, 0);
    }
    Write(UC_X86_REG_CS, entry.cs);
    Write(UC_X86_REG_EIP, entry.ip);
    Write(UC_X86_REG_SS, entry.ss);
    Write(UC_X86_REG_ESP, entry.sp);
    Write(UC_X86_REG_DS, entry.ds);
    Write(UC_X86_REG_ES, entry.es);
    Write(UC_X86_REG_EFLAGS, FLAGS_AT_START);
}

int Processor::Run() {
    stopRequested = 0;
    running = uc_;
    struct NotRunning {
        ~NotRunning() { running = nullptr; }
    } notRunning;
    for (;;) {
        stop_ = Stop::None;
        const uc_err err = stopRequested != 0 ? UC_ERR_OK : uc_emu_start(uc_, Read(UC_X86_REG_EIP), NO_END, 0, 0);
        Settle();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        if (exitCode_) return *std::exchange(exitCode_, std::nullopt);
        if (stopRequested != 0) throw ProcessorStopped{};
        if (err != UC_ERR_OK) {
            throw std::runtime_error("processor: " + std::string(uc_strerror(err)) + " at " + Location());
        }
        if (stop_ == Stop::Flush) {
            FlushTranslations();
            continue;
        }
        Synced([&] {
            if (stop_ == Stop::Interrupt) {
                Enter(machine_.AcknowledgeInterrupt(), static_cast<uint16_t>(Read(UC_X86_REG_EIP)));
            } else if (stop_ == Stop::Chain) {
                Write(UC_X86_REG_CS, machine_.ChainReturn().segment);
                Enter(chained_, machine_.ChainReturn().offset);
            } else {
                Halt();
            }
        });
    }
}

// Only sets flags the core looks at between blocks.
void Processor::RequestStop() {
    stopRequested = 1;
    if (running != nullptr) uc_emu_stop(running);
}

void Processor::OnTranslated(uc_struct*, void*, void*, void* self) {
    Processor& p = *static_cast<Processor*>(self);
    if (++p.translations_ < TRANSLATIONS_KEPT || p.stop_ != Stop::None) return;
    p.stop_ = Stop::Flush;
    uc_emu_stop(p.uc_);
}

// Outside the core's run, where nothing of the old translations is in use.
void Processor::FlushTranslations() {
    Check(uc_ctl_flush_tb(uc_), "empty the translation cache");
    translations_ = 0;
    blocks_.fill(BlockEntry{});
    learned_.clear();
}

// Host code called by the core must not throw through it: the exception (or
// the program's exit) is kept, the core stopped, and Run takes it up.
template <typename F>
void Processor::Guarded(F&& step) {
    try {
        step();
    } catch (const ProgramExit& exit) {
        exitCode_ = exit.code;
        uc_emu_stop(uc_);
    } catch (...) {
        failure_ = std::current_exception();
        uc_emu_stop(uc_);
    }
}

void Processor::Settle() {
    if (owed_ != 0) machine_.Elapse(std::exchange(owed_, 0));
}

template <typename F>
void Processor::Synced(F&& step) {
    Settle();
    step();
    owedLimit_ = machine_.NextDeadline() - machine_.GetClock().Now();
}

template <typename F>
void Processor::Serve(F&& step) {
    Guarded([&] { Synced(step); });
}

// Before each block, with the core's registers in step: an interrupt due
// stops the core there (the block has not run), else the block's time is
// owed; an entry point of the BIOS or DOS (always a block's start, as
// control only ever jumps there) runs its host code.
void Processor::OnBlock(uc_struct*, uint64_t address, uint32_t size, void* self) {
    Processor& p = *static_cast<Processor*>(self);
    p.Guarded([&] {
        if (stopRequested != 0) {
            uc_emu_stop(p.uc_);
            return;
        }
        if (p.machine_.InterruptRequested() && (p.Read(UC_X86_REG_EFLAGS) & FLAG_INTERRUPT) != 0) {
            p.stop_ = Stop::Interrupt;
            uc_emu_stop(p.uc_);
            return;
        }
        // Code reaches the wrap above 1 MiB only by a far jump there or by
        // running off the end of its segment, which a real processor faults.
        if (address >= Memory::SIZE && p.Read(UC_X86_REG_EIP) > SEGMENT_END) {
            throw std::runtime_error("processor: the code ran past " + p.Location());
        }
        const uint32_t count = p.BlockInstructions(address, size);
        p.owed_ += count * INSTRUCTION_TIME;
        if (p.machine_.FarCodeAt(static_cast<uint32_t>(address)) != nullptr) {
            p.Synced([&] { p.RunFarCode(static_cast<uint32_t>(address)); });
            p.EnterChained();
        } else if (p.owed_ >= p.owedLimit_) {
            p.Synced([] {});
        }
    });
}

// A block met again at the same address with the same size holds the same
// instructions (a program that patches its code patches operands, and the
// count only times the block).
uint32_t Processor::LearnBlock(uint64_t address, uint32_t size) {
    const uint64_t key = address << 32 | size;
    auto known = learned_.find(key);
    if (known == learned_.end()) {
        uc_tb block;
        Check(uc_ctl_request_cache(uc_, address, &block), "look up a block");
        known = learned_.emplace(key, block.icount).first;
    }
    blocks_[BlockSlot(address)] = BlockEntry{address, size, known->second};
    return known->second;
}

uint32_t Processor::OnIn(uc_struct*, uint32_t port, int size, void* self) {
    Processor& p = *static_cast<Processor*>(self);
    uint32_t value = 0;
    const auto at = static_cast<uint16_t>(port);
    p.Serve([&] { value = size == 1 ? p.machine_.In8(at) : p.machine_.In16(at); });
    return value;
}

void Processor::OnOut(uc_struct*, uint32_t port, int size, uint32_t value, void* self) {
    Processor& p = *static_cast<Processor*>(self);
    const auto at = static_cast<uint16_t>(port);
    p.Serve([&] {
        if (size == 1) p.machine_.Out8(at, static_cast<uint8_t>(value));
        else p.machine_.Out16(at, static_cast<uint16_t>(value));
    });
}

void Processor::OnInterrupt(uc_struct*, uint32_t number, void* self) {
    Processor& p = *static_cast<Processor*>(self);
    const auto vector = static_cast<uint8_t>(number);
    p.Serve([&] {
        p.machine_.NoteSoftwareInterrupt(vector);
        p.Enter(vector, static_cast<uint16_t>(p.Read(UC_X86_REG_EIP)));
    });
}

void Processor::Enter(uint8_t vector, uint16_t returnIp) {
    Memory& memory = machine_.GetMemory();
    const SegOff entry = memory.Vector(vector);
    if (entry == SegOff{}) {
        throw std::runtime_error("interrupt " + Hex(vector, 2) + "h entered 0000:0000, where no code is");
    }
    const uint32_t flags = Read(UC_X86_REG_EFLAGS);
    const auto ss = static_cast<uint16_t>(Read(UC_X86_REG_SS));
    auto sp = static_cast<uint16_t>(Read(UC_X86_REG_ESP));
    for (const uint32_t word : {flags, Read(UC_X86_REG_CS), static_cast<uint32_t>(returnIp)}) {
        sp = static_cast<uint16_t>(sp - 2);
        memory.Write16(SegOff{ss, sp}.Linear(), static_cast<uint16_t>(word));
    }
    Write(UC_X86_REG_ESP, sp);
    Write(UC_X86_REG_EFLAGS, flags & ~(FLAG_INTERRUPT | FLAG_TRAP));
    Write(UC_X86_REG_CS, entry.segment);
    Write(UC_X86_REG_EIP, entry.offset);
    machine_.Elapse(INTERRUPT_ENTRY_TIME);
}

// An interrupt entry hands the service the caller's carry and zero flags
// and stores them back where its IRET takes them from; a far-call entry
// keeps the flags it has.
void Processor::RunFarCode(uint32_t linear) {
    Memory& memory = machine_.GetMemory();
    const bool interruptEntry = memory.Read8(linear) == OPCODE_IRET;
    const SegOff stacked{static_cast<uint16_t>(Read(UC_X86_REG_SS)),
                         static_cast<uint16_t>(Read(UC_X86_REG_ESP) + STACKED_FLAGS)};
    Registers regs = ReadRegisters();
    if (interruptEntry) {
        const uint16_t flags = memory.Read16(stacked.Linear());
        regs.carry = (flags & FLAG_CARRY) != 0;
        regs.zero = (flags & FLAG_ZERO) != 0;
    }
    (*machine_.FarCodeAt(linear))(regs);
    WriteRegisters(regs);
    if (!interruptEntry) return;
    uint16_t flags = memory.Read16(stacked.Linear()) & ~(FLAG_CARRY | FLAG_ZERO);
    if (regs.carry) flags |= FLAG_CARRY;
    if (regs.zero) flags |= FLAG_ZERO;
    memory.Write16(stacked.Linear(), flags);
}

// A service that chained an interrupt stops the core before its own return
// runs: Run enters the handler, which returns to the chain's entry.
void Processor::EnterChained() {
    const auto chained = machine_.TakeChainedInterrupt();
    if (!chained) return;
    chained_ = *chained;
    stop_ = Stop::Chain;
    uc_emu_stop(uc_);
}

// HLT waits for an interrupt: one the machine has due, or the system
// timer's next tick where the board has one running. With IF clear, or
// nothing left to come, the program can never go on.
void Processor::Halt() {
    const uint32_t ip = Read(UC_X86_REG_EIP);
    const SegOff halt{static_cast<uint16_t>(Read(UC_X86_REG_CS)), static_cast<uint16_t>(ip - 1)};
    if (machine_.GetMemory().Read8(halt.Linear()) != OPCODE_HLT) {
        throw std::runtime_error("processor: stopped at " + Location());
    }
    if ((Read(UC_X86_REG_EFLAGS) & FLAG_INTERRUPT) != 0) {
        Board& board = machine_.GetBoard();
        const auto requested = [this] { return machine_.InterruptRequested(); };
        const Nanos tick = board.NextTimerInterrupt();
        if (machine_.WaitUntil(requested, tick)) return;
        if (tick != NEVER) {
            board.RaiseTimerInterrupt();
            return;
        }
    }
    throw std::runtime_error("processor: HLT at " + Hex(halt.segment, 4) + ":" + Hex(halt.offset, 4) +
                             " with no interrupt to come");
}

// Where the processor stands, as segment:offset. An offset past FFFF is
// code that ran off the end of its segment, where a real processor faults.
std::string Processor::Location() const {
    const uint32_t cs = Read(UC_X86_REG_CS);
    const uint32_t ip = Read(UC_X86_REG_EIP);
    if (ip > SEGMENT_END) return "the end of segment " + Hex(cs, 4) + " (" + Hex(cs, 4) + ":FFFF)";
    return Hex(cs, 4) + ":" + Hex(ip, 4);
}

uint32_t Processor::Read(int reg) const {
    uint32_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
}

void Processor::Write(int reg, uint32_t value) { uc_reg_write(uc_, reg, &value); }

Registers Processor::ReadRegisters() const {
    Registers regs;
    regs.ax = static_cast<uint16_t>(Read(UC_X86_REG_EAX));
    regs.bx = static_cast<uint16_t>(Read(UC_X86_REG_EBX));
    regs.cx = static_cast<uint16_t>(Read(UC_X86_REG_ECX));
    regs.dx = static_cast<uint16_t>(Read(UC_X86_REG_EDX));
    regs.si = static_cast<uint16_t>(Read(UC_X86_REG_ESI));
    regs.di = static_cast<uint16_t>(Read(UC_X86_REG_EDI));
    regs.ds = static_cast<uint16_t>(Read(UC_X86_REG_DS));
    regs.es = static_cast<uint16_t>(Read(UC_X86_REG_ES));
    const uint32_t flags = Read(UC_X86_REG_EFLAGS);
    regs.carry = (flags & FLAG_CARRY) != 0;
    regs.zero = (flags & FLAG_ZERO) != 0;
    return regs;
}

// The 16-bit registers only: the upper halves stay as the program left them.
void Processor::WriteRegisters(const Registers& regs) {
    Write(UC_X86_REG_AX, regs.ax);
    Write(UC_X86_REG_BX, regs.bx);
    Write(UC_X86_REG_CX, regs.cx);
    Write(UC_X86_REG_DX, regs.dx);
    Write(UC_X86_REG_SI, regs.si);
    Write(UC_X86_REG_DI, regs.di);
    Write(UC_X86_REG_DS, regs.ds);
    Write(UC_X86_REG_ES, regs.es);
}
