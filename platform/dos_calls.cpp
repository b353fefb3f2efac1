// The primitives that are DOS calls with register arguments only, or with
// their data in the transfer buffer: the same code serves every build.
#include <cstring>

#include "platform/dos_calls.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t DIRECT_CONSOLE_IO = 0x06;
constexpr uint8_t DIRECT_INPUT_NO_ECHO = 0x07;
constexpr uint8_t SET_VECTOR = 0x25;
constexpr uint8_t GET_VECTOR = 0x35;
constexpr uint8_t FILE_ATTRIBUTES = 0x43;
constexpr uint8_t ALLOCATE_MEMORY = 0x48;
constexpr uint8_t FREE_MEMORY = 0x49;
constexpr uint8_t EXIT_PROGRAM = 0x4C;
constexpr uint8_t INPUT_REQUEST = 0xFF;
constexpr uint32_t PARAGRAPH = 16;
constexpr uint32_t MAX_ALLOCATION = 0xFFFF * PARAGRAPH;

Registers Dos(uint8_t function) {
    Registers regs;
    regs.SetAh(function);
    return regs;
}

}  // namespace

bool PutNameInTransferBuffer(const char* name) {
    const size_t length = std::strlen(name);
    if (length >= TRANSFER_BUFFER_SIZE) return false;
    const FarPtr buffer = TransferBuffer();
    for (size_t i = 0; i <= length; ++i) FarWrite8(buffer + static_cast<uint16_t>(i), static_cast<uint8_t>(name[i]));
    return true;
}

FarPtr GetVector(uint8_t number) {
    Registers regs = Dos(GET_VECTOR);
    regs.SetAl(number);
    CallInterrupt(DOS, regs);
    return FarPtr{regs.es, regs.bx};
}

void SetVector(uint8_t number, FarPtr entry) {
    Registers regs = Dos(SET_VECTOR);
    regs.SetAl(number);
    regs.ds = entry.segment;
    regs.dx = entry.offset;
    CallInterrupt(DOS, regs);
}

FarPtr FarAlloc(uint32_t bytes) {
    if (bytes == 0 || bytes > MAX_ALLOCATION) return FarPtr{};
    Registers regs = Dos(ALLOCATE_MEMORY);
    regs.bx = static_cast<uint16_t>((bytes + PARAGRAPH - 1) / PARAGRAPH);
    CallInterrupt(DOS, regs);
    return regs.carry ? FarPtr{} : FarPtr{regs.ax, 0};
}

void FarFree(FarPtr block) {
    if (block.IsNull()) return;
    Registers regs = Dos(FREE_MEMORY);
    regs.es = block.segment;
    CallInterrupt(DOS, regs);
}

int PollKey() {
    Registers regs = Dos(DIRECT_CONSOLE_IO);
    regs.SetDl(INPUT_REQUEST);
    CallInterrupt(DOS, regs);
    return regs.zero ? -1 : regs.al();
}

uint8_t WaitKey() {
    Registers regs = Dos(DIRECT_INPUT_NO_ECHO);
    CallInterrupt(DOS, regs);
    return regs.al();
}

bool FileExists(const char* name) {
    if (!PutNameInTransferBuffer(name)) return false;
    Registers regs = Dos(FILE_ATTRIBUTES);
    regs.SetAl(0);
    regs.ds = TransferBuffer().segment;
    regs.dx = TransferBuffer().offset;
    CallInterrupt(DOS, regs);
    return !regs.carry;
}

void ExitProgram(int code) {
    Registers regs = Dos(EXIT_PROGRAM);
    regs.SetAl(static_cast<uint8_t>(code));
    CallInterrupt(DOS, regs);
    __builtin_unreachable();
}
