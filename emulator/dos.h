// The DOS services the program calls through INT 21h: console output and
// direct console input, interrupt vectors, date and time, files (handles over
// host files, names mapped as DOS sees them), attributes, the memory arena
// (the program's own block resized too), exit (AH = 4Ch and INT 20h), and
// the list of lists with a clock device whose strategy and interrupt entries
// answer a read of six bytes.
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
// (the host's progress line): files opened and closed, and the keys that
// its waiting reads returned.
class DosWatcher {
public:
    virtual ~DosWatcher() = default;
    virtual void Opened(uint16_t handle, const std::string& hostPath) = 0;
    virtual void Closed(uint16_t handle) = 0;
    virtual void KeyWaited(uint8_t key) = 0;
};

class Dos {
public:
    static constexpr uint8_t INTERRUPT = 0x21;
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
    uint16_t nextHandle_ = 5;
    SegOff clockRequest_;
};
