// Buffered file input over DOS handles, as the C runtime gives it: text mode
// drops carriage returns and ends at the first 1Ah; binary mode passes all.
// The open files live in a fixed table, as the runtime's FILE structures do.
#include "platform/platform.h"

#include <cstring>

#include "platform/dos_calls.h"

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t OPEN_FILE = 0x3D;
constexpr uint8_t CLOSE_FILE = 0x3E;
constexpr uint8_t READ_FILE = 0x3F;
constexpr uint8_t OPEN_READ_ONLY = 0x00;
constexpr char CARRIAGE_RETURN = 0x0D;
constexpr char LINE_FEED = 0x0A;
constexpr char END_OF_FILE = 0x1A;

}  // namespace

struct DosFile {
    bool inUse;
    uint16_t handle;
    FileMode mode;
    bool ended = false;
    bool failed = false;
    uint16_t position = 0;
    uint16_t length = 0;
    char buffer[TRANSFER_BUFFER_SIZE];
};

namespace {

constexpr int OPEN_FILES_MAX = 8;
DosFile openFiles[OPEN_FILES_MAX];

DosFile* FreeSlot() {
    for (DosFile& file : openFiles) {
        if (!file.inUse) return &file;
    }
    return nullptr;
}

// Refills the buffer from DOS; false at the end of the file, and after a
// failed read, which ends it too.
bool Refill(DosFile* file) {
    if (file->ended) return false;
    Registers regs;
    regs.SetAh(READ_FILE);
    regs.bx = file->handle;
    regs.cx = TRANSFER_BUFFER_SIZE;
    regs.ds = TransferBuffer().segment;
    regs.dx = TransferBuffer().offset;
    CallInterrupt(DOS, regs);
    file->failed = regs.carry;
    const uint16_t got = regs.carry ? 0 : regs.ax;
    FarReadBytes(TransferBuffer(), file->buffer, got);
    file->position = 0;
    file->length = got;
    if (got == 0) file->ended = true;
    return got > 0;
}

// The next byte as the mode delivers it; -1 at the end.
int NextByte(DosFile* file) {
    for (;;) {
        if (file->position == file->length && !Refill(file)) return -1;
        const char c = file->buffer[file->position++];
        if (file->mode == FileMode::Binary) return static_cast<unsigned char>(c);
        if (c == CARRIAGE_RETURN) continue;
        if (c == END_OF_FILE) {
            file->ended = true;
            file->position = file->length = 0;
            return -1;
        }
        return static_cast<unsigned char>(c);
    }
}

}  // namespace

DosFile* FileOpen(const char* name, FileMode mode) {
    DosFile* file = FreeSlot();
    if (file == nullptr || !PutNameInTransferBuffer(name)) return nullptr;
    Registers regs;
    regs.SetAh(OPEN_FILE);
    regs.SetAl(OPEN_READ_ONLY);
    regs.ds = TransferBuffer().segment;
    regs.dx = TransferBuffer().offset;
    CallInterrupt(DOS, regs);
    if (regs.carry) return nullptr;
    file->inUse = true;
    file->handle = regs.ax;
    file->mode = mode;
    file->ended = false;
    file->failed = false;
    file->position = file->length = 0;
    return file;
}

// Binary mode copies the buffer a run at a time.
size_t FileRead(DosFile* file, void* buffer, size_t count) {
    char* out = static_cast<char*>(buffer);
    size_t got = 0;
    while (file->mode == FileMode::Binary && got < count) {
        if (file->position == file->length && !Refill(file)) return got;
        const size_t held = file->length - file->position;
        const size_t run = count - got < held ? count - got : held;
        std::memcpy(out + got, file->buffer + file->position, run);
        file->position = static_cast<uint16_t>(file->position + run);
        got += run;
    }
    while (got < count) {
        const int c = NextByte(file);
        if (c < 0) break;
        out[got++] = static_cast<char>(c);
    }
    return got;
}

char* FileGets(char* buffer, int size, DosFile* file) {
    int got = 0;
    while (got < size - 1) {
        const int c = NextByte(file);
        if (c < 0) break;
        buffer[got++] = static_cast<char>(c);
        if (c == LINE_FEED) break;
    }
    if (got == 0) return nullptr;
    buffer[got] = '\0';
    return buffer;
}

bool FileFailed(const DosFile* file) { return file->failed; }

void FileClose(DosFile* file) {
    if (file == nullptr) return;
    Registers regs;
    regs.SetAh(CLOSE_FILE);
    regs.bx = file->handle;
    CallInterrupt(DOS, regs);
    file->inUse = false;
}
