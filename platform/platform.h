// The program's seam to the machine: the primitives a real-mode DOS C program
// reaches through its compiler's dos.h and runtime. The Linux build binds them
// to the emulated machine (platform/emulated/); a DOS build binds them to the
// real instructions. The program's code never knows which one it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/registers.h"

// A real-mode far pointer, segment:offset.
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;

    bool IsNull() const { return segment == 0 && offset == 0; }
    FarPtr operator+(uint16_t delta) const { return {segment, static_cast<uint16_t>(offset + delta)}; }
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

// Port I/O; the processor's interrupt flag: SaveAndDisable returns the
// previous state (pushf; cli), Restore puts it back (popf); and processor
// time spent by pure computation (busy loops), which only the emulated
// machine needs to be told about. A DOS build (HAKOBU_REAL_MODE) has them as
// the processor's instructions, inline.
using InterruptState = bool;
#ifdef HAKOBU_REAL_MODE
#include "platform/dos/instructions.h"
#else
uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
uint16_t PortIn16(uint16_t port);
void PortOut16(uint16_t port, uint16_t value);
void DisableInterrupts();
void EnableInterrupts();
InterruptState SaveAndDisableInterrupts();
void RestoreInterrupts(InterruptState state);
void SpendCpuTime(uint32_t nanoseconds);
#endif

// Interrupt vectors, through DOS (INT 21h AH = 35h and 25h). A handler is a
// plain function; EntryPoint gives the far address at which it is entered.
using InterruptHandler = void (*)();
FarPtr GetVector(uint8_t number);
void SetVector(uint8_t number, FarPtr entry);
FarPtr EntryPoint(InterruptHandler handler);

// Far memory and the far heap. FarAlloc returns a null pointer when the heap
// cannot give the block.
uint8_t FarRead8(FarPtr at);
uint16_t FarRead16(FarPtr at);
// Copies count bytes of far memory into the program's own memory.
void FarReadBytes(FarPtr from, void* to, uint16_t count);
void FarWrite8(FarPtr at, uint8_t value);
void FarWrite16(FarPtr at, uint16_t value);
FarPtr FarAlloc(uint32_t bytes);
void FarFree(FarPtr block);

// A small far buffer in the program's own data segment, for the requests and
// answers of software interrupts and device calls (512 bytes).
FarPtr TransferBuffer();
constexpr uint16_t TRANSFER_BUFFER_SIZE = 512;

// Software interrupts (int86x) and far calls into other code (a device
// driver's entry points).
void CallInterrupt(uint8_t number, Registers& regs);
void CallFar(FarPtr entry, Registers& regs);

// Keyboard: one look without waiting (INT 21h AH = 06h, DL = FFh), -1 when no
// key is waiting; and a wait for a key without echo (INT 21h AH = 07h).
int PollKey();
uint8_t WaitKey();

// Console output (standard output).
void ConsoleWrite(const char* text, size_t length);
void ConsolePrint(const char* text);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Files, as the C runtime opens them: text mode drops every carriage return
// and ends the file at the first 1Ah; binary mode passes every byte.
struct DosFile;
enum class FileMode : uint8_t { Text, Binary };
DosFile* FileOpen(const char* name, FileMode mode);
// Reads up to count bytes; returns how many were read, 0 at the end.
size_t FileRead(DosFile* file, void* buffer, size_t count);
// fgets: up to size - 1 bytes, stopping after a line feed; nullptr at the end.
char* FileGets(char* buffer, int size, DosFile* file);
// Whether a read failed (a disk error answered Fail): the reads above then
// stopped as at the end of the file, short of it.
bool FileFailed(const DosFile* file);
void FileClose(DosFile* file);

// Existence by attribute query (INT 21h AH = 43h); a directory exists too.
bool FileExists(const char* name);

// DOS's calls back into the program while it runs, set at its start: Ctrl-C
// (and Ctrl-Break) are ignored, as DOS would otherwise end the program with
// COM1 still hooked (ESC stops a run), and a critical error (a disk error
// while a file is read) is answered Fail, so the failing call returns an
// error where Abort would end the program hooked. DOS puts both vectors
// back when the program ends.
void InstallDosHandlers();
// The entry of a critical-error handler that answers Fail (AL = 3).
FarPtr CriticalErrorFailEntry();

// Ends the program with an exit code (INT 21h AH = 4Ch). Does not return.
[[noreturn]] void ExitProgram(int code);
