#include "emulator/dos.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "emulator/dos_names.h"
#include "emulator/host_files.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"

namespace {

constexpr uint8_t DIRECT_CONSOLE_IO = 0x06;
constexpr uint8_t DIRECT_INPUT_NO_ECHO = 0x07;
constexpr uint8_t SET_VECTOR = 0x25;
constexpr uint8_t GET_DATE = 0x2A;
constexpr uint8_t GET_TIME = 0x2C;
constexpr uint8_t GET_VECTOR = 0x35;
constexpr uint8_t OPEN_FILE = 0x3D;
constexpr uint8_t CLOSE_FILE = 0x3E;
constexpr uint8_t READ_FILE = 0x3F;
constexpr uint8_t WRITE_FILE = 0x40;
constexpr uint8_t FILE_ATTRIBUTES = 0x43;
constexpr uint8_t ALLOCATE_MEMORY = 0x48;
constexpr uint8_t FREE_MEMORY = 0x49;
constexpr uint8_t RESIZE_MEMORY = 0x4A;
constexpr uint8_t EXIT_PROGRAM = 0x4C;
constexpr uint8_t LIST_OF_LISTS_CALL = 0x52;

constexpr uint8_t INPUT_REQUEST = 0xFF;
constexpr uint8_t TERMINATE_INTERRUPT = 0x20;

constexpr uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t ERROR_ACCESS_DENIED = 5;
constexpr uint16_t ERROR_INVALID_HANDLE = 6;
constexpr uint16_t ERROR_NO_MEMORY = 8;
constexpr uint16_t ERROR_BAD_BLOCK = 9;

constexpr uint16_t ERROR_FAIL_ON_CRITICAL = 0x53;

// The critical error of a bad sector: AH says a read of the data area on
// which Fail, Retry and Ignore are allowed, AL the drive (C:), DI the
// error (a data error).
constexpr uint8_t CRITICAL_DATA_READ = 0x06 | 0x08 | 0x10 | 0x20;
constexpr uint8_t DRIVE_C = 2;
constexpr uint16_t CRITICAL_DATA_ERROR = 0x04;
// What DOS's own handlers leave for IF ERRORLEVEL when they end the program.
constexpr int ENDED_BY_DOS = 0;

constexpr uint16_t STDOUT_HANDLE = 1;
constexpr uint16_t STDERR_HANDLE = 2;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint16_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr size_t MAX_NAME = 128;
// In real time, how much virtual time a key wait lets pass between looks.
constexpr Nanos KEY_WAIT_STEP = 10 * NANOS_PER_MILLI;

// Device driver layout: header fields and the request header.
constexpr uint16_t HEADER_ATTRIBUTES = 4;
constexpr uint16_t HEADER_STRATEGY = 6;
constexpr uint16_t HEADER_INTERRUPT = 8;
constexpr uint16_t HEADER_NAME = 10;
constexpr uint16_t DEVICE_CHARACTER_CLOCK = 0x8008;
constexpr uint16_t REQUEST_COMMAND = 2;
constexpr uint16_t REQUEST_STATUS = 3;
constexpr uint16_t REQUEST_TRANSFER = 14;
constexpr uint16_t REQUEST_COUNT = 18;
constexpr uint8_t COMMAND_INPUT = 4;
constexpr uint16_t STATUS_DONE = 0x0100;
constexpr uint16_t STATUS_ERROR_UNKNOWN_COMMAND = 0x8103;
constexpr uint16_t CLOCK_RECORD_SIZE = 6;
constexpr uint16_t LIST_CLOCK_DEVICE = 8;

// What a host path names; not_found also when it cannot be looked at.
std::filesystem::file_type KindOf(const std::string& path) {
    std::error_code failure;
    const std::filesystem::file_type kind = std::filesystem::status(Utf8Path(path), failure).type();
    return failure ? std::filesystem::file_type::not_found : kind;
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine), heap_(HEAP_FIRST_SEGMENT, (machine.Config().farHeapBytes + 15) / 16) {
    onStdout = [](const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stdout); };
    onStderr = [](const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stderr); };
    machine.GetMemory().SetVector(INTERRUPT, machine.InstallFarCode([this](Registers& regs) { Call(regs); }));
    machine.GetMemory().SetVector(TERMINATE_INTERRUPT,
                                  machine.InstallFarCode([](Registers&) { throw ProgramExit{0}; }));
    machine.GetMemory().SetVector(CTRL_C_INTERRUPT,
                                  machine.InstallFarCode([](Registers&) { throw ProgramExit{ENDED_BY_DOS}; }));
    machine.GetMemory().SetVector(CRITICAL_ERROR_INTERRUPT,
                                  machine.InstallFarCode([](Registers& regs) { regs.SetAl(ANSWER_ABORT); }));
    InstallClockDevice();
}

Dos::~Dos() {
    for (auto& entry : files_) std::fclose(entry.second);
}

void Dos::Fail(Registers& regs, uint16_t error) {
    regs.carry = true;
    regs.ax = error;
}

void Dos::Call(Registers& regs) {
    machine_.SpendCpuTime(machine_.Costs().dosCall);
    regs.carry = false;
    switch (regs.ah()) {
        case DIRECT_CONSOLE_IO: DirectConsole(regs); break;
        case DIRECT_INPUT_NO_ECHO: WaitForKey(regs); break;
        case SET_VECTOR: machine_.GetMemory().SetVector(regs.al(), SegOff{regs.ds, regs.dx}); break;
        case GET_VECTOR: {
            const SegOff v = machine_.GetMemory().Vector(regs.al());
            regs.es = v.segment;
            regs.bx = v.offset;
            break;
        }
        case GET_DATE: Date(regs); break;
        case GET_TIME: Time(regs); break;
        case OPEN_FILE: Open(regs); break;
        case CLOSE_FILE: Close(regs); break;
        case READ_FILE: Read(regs); break;
        case WRITE_FILE: Write(regs); break;
        case FILE_ATTRIBUTES: Attributes(regs); break;
        case ALLOCATE_MEMORY: Allocate(regs); break;
        case FREE_MEMORY: Release(regs); break;
        case RESIZE_MEMORY: Resize(regs); break;
        case EXIT_PROGRAM: throw ProgramExit{regs.al()};
        case LIST_OF_LISTS_CALL:
            regs.es = LIST_OF_LISTS.segment;
            regs.bx = LIST_OF_LISTS.offset;
            break;
        default: Fail(regs, 1); break;
    }
}

void Dos::DirectConsole(Registers& regs) {
    if (regs.dl() != INPUT_REQUEST) {
        const char c = static_cast<char>(regs.dl());
        onStdout(&c, 1);
        return;
    }
    const auto key = machine_.GetKeyboard().Poll();
    regs.zero = !key.has_value();
    regs.SetAl(key.value_or(0));
}

void Dos::WaitForKey(Registers& regs) {
    if (watcher != nullptr) watcher->KeyAwaited();
    Keyboard& keyboard = machine_.GetKeyboard();
    std::optional<uint8_t> key = keyboard.Poll();
    while (!key && keyboard.NextScriptedKey() != NEVER) {
        machine_.WaitUntil([] { return false; }, keyboard.NextScriptedKey());
        key = keyboard.Poll();
    }
    if (!key) {
        // In real time the machine runs on while the key is awaited, so the
        // line and the chips keep their time.
        const auto idle = [this] {
            machine_.WaitUntil([] { return false; }, machine_.GetClock().Now() + KEY_WAIT_STEP);
        };
        key = machine_.RealTime() ? keyboard.WaitFromSource(idle) : keyboard.WaitFromSource();
    }
    regs.SetAl(*key);
    if (watcher != nullptr) watcher->KeyWaited(*key);
}

void Dos::Date(Registers& regs) {
    const CalendarReading r = machine_.GetCalendar().Read();
    regs.cx = static_cast<uint16_t>(r.time.year);
    regs.dx = static_cast<uint16_t>(r.time.month << 8 | r.time.day);
    regs.SetAl(static_cast<uint8_t>(r.dayOfWeek));
}

void Dos::Time(Registers& regs) {
    const CalendarReading r = machine_.GetCalendar().Read();
    regs.cx = static_cast<uint16_t>(r.time.hour << 8 | r.time.minute);
    regs.dx = static_cast<uint16_t>(r.time.second << 8 | r.hundredths);
}

std::optional<std::string> Dos::ReadName(uint16_t segment, uint16_t offset) const {
    std::string name;
    const Memory& memory = machine_.GetMemory();
    for (uint16_t i = 0; i < MAX_NAME; ++i) {
        const uint8_t c = memory.Read8(SegOff{segment, static_cast<uint16_t>(offset + i)}.Linear());
        if (c == 0) return name;
        name += static_cast<char>(c);
    }
    return std::nullopt;  // longer than any DOS path: refused, never cut
}

std::optional<std::string> Dos::HostPath(const Registers& regs) const {
    const auto name = ReadName(regs.ds, regs.dx);
    if (!name) return std::nullopt;
    return HostPathForDosName(*name);
}

void Dos::Open(Registers& regs) {
    const auto path = HostPath(regs);
    const auto kind = path ? KindOf(*path) : std::filesystem::file_type::not_found;
    if (kind == std::filesystem::file_type::not_found) return Fail(regs, ERROR_FILE_NOT_FOUND);
    // A directory, a device or a FIFO is refused as a file that cannot be
    // read, before it is opened: reading one could block or never end.
    if (kind != std::filesystem::file_type::regular) return Fail(regs, ERROR_ACCESS_DENIED);
    std::FILE* file = OpenHostFile(Utf8Path(*path), "rb");
    if (file == nullptr) return Fail(regs, ERROR_ACCESS_DENIED);
    const uint16_t handle = nextHandle_++;
    files_[handle] = file;
    std::error_code error;
    if (diskFault_ && std::filesystem::equivalent(Utf8Path(*path), Utf8Path(diskFault_->path), error))
        badFrom_[handle] = diskFault_->from;
    regs.ax = handle;
    if (watcher != nullptr) watcher->Opened(handle, *path);
}

void Dos::Close(Registers& regs) {
    const auto it = files_.find(regs.bx);
    if (it == files_.end()) return Fail(regs, ERROR_INVALID_HANDLE);
    std::fclose(it->second);
    files_.erase(it);
    badFrom_.erase(regs.bx);
    if (watcher != nullptr) watcher->Closed(regs.bx);
}

void Dos::Read(Registers& regs) {
    const auto it = files_.find(regs.bx);
    if (it == files_.end()) return Fail(regs, ERROR_INVALID_HANDLE);
    if (HitsBadSector(regs.bx, it->second, regs.cx)) return CriticalError(regs);
    ReadBytes(regs, it->second);
}

bool Dos::HitsBadSector(uint16_t handle, std::FILE* file, uint16_t count) const {
    const auto bad = badFrom_.find(handle);
    if (bad == badFrom_.end()) return false;
    struct stat st;
    const long position = std::ftell(file);
    if (position < 0 || ::fstat(::fileno(file), &st) != 0) return true;
    const long delivered = std::min<long>(count, std::max<long>(st.st_size - position, 0));
    return position + delivered > static_cast<long>(bad->second);
}

// The handler is entered once this call returns; its answer decides what
// the caller gets.
void Dos::CriticalError(Registers& regs) {
    const Registers caller = regs;
    regs.SetAh(CRITICAL_DATA_READ);
    regs.SetAl(DRIVE_C);
    regs.di = CRITICAL_DATA_ERROR;
    machine_.ChainInterrupt(CRITICAL_ERROR_INTERRUPT, [this, caller](Registers& answered) {
        CriticalErrorAnswered(answered.al(), caller, answered);
    });
}

void Dos::CriticalErrorAnswered(uint8_t answer, const Registers& caller, Registers& regs) {
    regs = caller;
    switch (answer) {
        case ANSWER_IGNORE: ReadBytes(regs, files_.at(regs.bx)); break;
        case ANSWER_RETRY: Read(regs); break;
        case ANSWER_ABORT: throw ProgramExit{ENDED_BY_DOS};
        default: Fail(regs, ERROR_FAIL_ON_CRITICAL); break;
    }
}

void Dos::ReadBytes(Registers& regs, std::FILE* file) {
    std::string buffer(regs.cx, '\0');
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    Memory& memory = machine_.GetMemory();
    for (size_t i = 0; i < got; ++i) {
        memory.Write8(SegOff{regs.ds, static_cast<uint16_t>(regs.dx + i)}.Linear(), static_cast<uint8_t>(buffer[i]));
    }
    regs.ax = static_cast<uint16_t>(got);
}

void Dos::Write(Registers& regs) {
    if (regs.bx != STDOUT_HANDLE && regs.bx != STDERR_HANDLE) return Fail(regs, ERROR_INVALID_HANDLE);
    if (machine_.GetKeyboard().TakeCtrlC()) {
        // A handler that returns lets the call run again, as DOS does.
        const Registers caller = regs;
        return machine_.ChainInterrupt(CTRL_C_INTERRUPT, [this, caller](Registers& after) {
            after = caller;
            Write(after);
        });
    }
    std::string bytes(regs.cx, '\0');
    const Memory& memory = machine_.GetMemory();
    for (uint16_t i = 0; i < regs.cx; ++i) {
        bytes[i] = static_cast<char>(memory.Read8(SegOff{regs.ds, static_cast<uint16_t>(regs.dx + i)}.Linear()));
    }
    machine_.SpendCpuTime(machine_.Costs().consoleByte * regs.cx);
    (regs.bx == STDOUT_HANDLE ? onStdout : onStderr)(bytes.data(), bytes.size());
    regs.ax = regs.cx;
}

void Dos::Attributes(Registers& regs) {
    const auto path = HostPath(regs);
    const auto kind = path && !path->empty() ? KindOf(*path) : std::filesystem::file_type::not_found;
    if (kind == std::filesystem::file_type::not_found) return Fail(regs, ERROR_FILE_NOT_FOUND);
    regs.cx = kind == std::filesystem::file_type::directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
}

void Dos::Allocate(Registers& regs) {
    const uint16_t segment = heap_.Allocate(regs.bx);
    if (segment == 0) {
        regs.bx = static_cast<uint16_t>(std::min<uint32_t>(heap_.LargestFree(), 0xFFFF));
        return Fail(regs, ERROR_NO_MEMORY);
    }
    regs.ax = segment;
}

void Dos::Release(Registers& regs) {
    if (!heap_.Free(regs.es)) Fail(regs, ERROR_BAD_BLOCK);
}

void Dos::Resize(Registers& regs) {
    if (heap_.Resize(regs.es, regs.bx)) return;
    const uint32_t limit = heap_.ResizeLimit(regs.es);
    if (limit == 0) return Fail(regs, ERROR_BAD_BLOCK);
    regs.bx = static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF));
    Fail(regs, ERROR_NO_MEMORY);
}

void Dos::InstallClockDevice() {
    Memory& memory = machine_.GetMemory();
    memory.WriteFarPointer(LIST_OF_LISTS.Linear() + LIST_CLOCK_DEVICE, CLOCK_DEVICE);
    const uint32_t header = CLOCK_DEVICE.Linear();
    memory.WriteFarPointer(header, SegOff{0xFFFF, 0xFFFF});
    memory.Write16(header + HEADER_ATTRIBUTES, DEVICE_CHARACTER_CLOCK);
    const SegOff strategy{CLOCK_DEVICE.segment, 0x0300};
    const SegOff interrupt{CLOCK_DEVICE.segment, 0x0310};
    memory.Write16(header + HEADER_STRATEGY, strategy.offset);
    memory.Write16(header + HEADER_INTERRUPT, interrupt.offset);
    const char* name = "CLOCK$  ";
    for (uint16_t i = 0; i < 8; ++i) memory.Write8(header + HEADER_NAME + i, static_cast<uint8_t>(name[i]));
    machine_.InstallFarCodeAt(strategy, [this](Registers& regs) { clockRequest_ = SegOff{regs.es, regs.bx}; });
    machine_.InstallFarCodeAt(interrupt, [this](Registers&) { ClockInterrupt(); });
}

void Dos::ClockInterrupt() {
    machine_.SpendCpuTime(machine_.Costs().dosCall);
    Memory& memory = machine_.GetMemory();
    const uint32_t request = clockRequest_.Linear();
    if (memory.Read8(request + REQUEST_COMMAND) != COMMAND_INPUT ||
        memory.Read16(request + REQUEST_COUNT) != CLOCK_RECORD_SIZE) {
        memory.Write16(request + REQUEST_STATUS, STATUS_ERROR_UNKNOWN_COMMAND);
        return;
    }
    const CalendarReading r = machine_.GetCalendar().Read();
    const uint32_t buffer = memory.ReadFarPointer(request + REQUEST_TRANSFER).Linear();
    memory.Write16(buffer, static_cast<uint16_t>(r.daysSince1980));
    memory.Write8(buffer + 2, static_cast<uint8_t>(r.time.minute));
    memory.Write8(buffer + 3, static_cast<uint8_t>(r.time.hour));
    memory.Write8(buffer + 4, static_cast<uint8_t>(r.hundredths));
    memory.Write8(buffer + 5, static_cast<uint8_t>(r.time.second));
    memory.Write16(request + REQUEST_STATUS, STATUS_DONE);
}
