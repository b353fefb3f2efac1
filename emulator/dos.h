// The DOS services the program calls through INT 21h: console output and
// direct console input, interrupt vectors, date and time, files (handles over
// host files, names mapped as DOS sees them), attributes, the memory arena
// (the program's own block resized too), exit (AH = 4Ch and INT 20h), and
// the list of lists with a clock device whose strategy and interrupt entries
// answer a read of six bytes. As DOS does, it calls the program back: Ctrl-C
// typed before console output enters INT 23h, and a read of a file marked
// bad enters the critical-error interrupt 24h and acts on its answer.
// Until the program sets them, those vectors hold DOS's own handlers: Ctrl-C
// ends the program, and a critical error is answered Abort, which ends it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "emulator/far_heap.h"
#include "emulator/memory.h"
#include "platform/registers.h"

class Machine;

// Follows what the program does through DOS, for a front that shows it
// (the host's progress line): files opened and closed, and the waiting
// reads of a key: as each begins, and the key it returned.
class DosWatcher {
public:
    virtual ~DosWatcher() = default;
    virtual void Opened(uint16_t handle, const std::string& hostPath) = 0;
    virtual void Closed(uint16_t handle) = 0;
    virtual void KeyAwaited() {}
    virtual void KeyWaited(uint8_t key) = 0;
};

// A file whose bytes from offset on sit on a bad sector: a read that would
// deliver one of them is a critical error.
struct DiskFault {
    std::string path;  // a host path
    uint32_t from = 0;
};

class Dos {
public:
    static constexpr uint8_t INTERRUPT = 0x21;
    static constexpr uint8_t CTRL_C_INTERRUPT = 0x23;
    static constexpr uint8_t CRITICAL_ERROR_INTERRUPT = 0x24;
    // A critical-error handler's answers in AL.
    static constexpr uint8_t ANSWER_IGNORE = 0;
    static constexpr uint8_t ANSWER_RETRY = 1;
    static constexpr uint8_t ANSWER_ABORT = 2;
    static constexpr uint8_t ANSWER_FAIL = 3;
    static constexpr uint16_t HEAP_FIRST_SEGMENT = 0x2000;
    static constexpr SegOff LIST_OF_LISTS{0x0070, 0x0100};
    static constexpr SegOff CLOCK_DEVICE{0x0070, 0x0200};

    explicit Dos(Machine& machine);
    ~Dos();

    // Where standard output and standard error go (the host front converts
    // the encoding; tests collect the bytes).
    std::function<void(const char* bytes, size_t length)> onStdout;
    std::function<void(const char* bytes, size_t length)> onStderr;

    // Told what the program does; nullptr (the default) for nobody.
    DosWatcher* watcher = nullptr;

    void SetDiskFault(const DiskFault& fault) { diskFault_ = fault; }

    FarHeap& Heap() { return heap_; }
    size_t OpenFiles() const { return files_.size(); }

private:
    void Call(Registers& regs);
    void DirectConsole(Registers& regs);
    void WaitForKey(Registers& regs);
    void Date(Registers& regs);
    void Time(Registers& regs);
    void Open(Registers& regs);
    void Close(Registers& regs);
    void Read(Registers& regs);
    void ReadBytes(Registers& regs, std::FILE* file);
    bool HitsBadSector(uint16_t handle, std::FILE* file, uint16_t count) const;
    void CriticalError(Registers& regs);
    void CriticalErrorAnswered(uint8_t answer, const Registers& caller, Registers& regs);
    void Write(Registers& regs);
    void Attributes(Registers& regs);
    void Allocate(Registers& regs);
    void Release(Registers& regs);
    void Resize(Registers& regs);
    void InstallClockDevice();
    void ClockInterrupt();
    std::optional<std::string> ReadName(uint16_t segment, uint16_t offset) const;
    std::optional<std::string> HostPath(const Registers& regs) const;
    static void Fail(Registers& regs, uint16_t error);

    Machine& machine_;
    FarHeap heap_;
    std::map<uint16_t, std::FILE*> files_;
    std::optional<DiskFault> diskFault_;
    std::map<uint16_t, uint32_t> badFrom_;  // open handles of the faulty file
    uint16_t nextHandle_ = 5;
    SegOff clockRequest_;
};
