// The standard streams on Windows: the console through its own calls,
// everything through WriteFile, so the bytes reach the console unchanged
// (in its output code page) and a pipe or file byte for byte.
#include "host/host_streams.h"

#include <windows.h>

#include <cerrno>

namespace {

constexpr size_t DEFAULT_WIDTH = 80;

HANDLE HandleOf(int fd) {
    switch (fd) {
        case STDIN_FILENO: return ::GetStdHandle(STD_INPUT_HANDLE);
        case STDOUT_FILENO: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case STDERR_FILENO: return ::GetStdHandle(STD_ERROR_HANDLE);
        default: return nullptr;
    }
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace

// A stream without a handle is simply empty (the key source ends at once)
// or written nowhere.
void PrepareStandardStreams() {}

bool IsTerminal(int fd) { return IsConsole(HandleOf(fd)); }

bool SameStream(int a, int b) {
    const HANDLE ha = HandleOf(a);
    const HANDLE hb = HandleOf(b);
    if (ha == hb) return ha != nullptr;
    if (IsConsole(ha) && IsConsole(hb)) return true;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!::GetFileInformationByHandle(ha, &ia) || !::GetFileInformationByHandle(hb, &ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

size_t TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(HandleOf(fd), &info)) return DEFAULT_WIDTH;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<size_t>(columns) : DEFAULT_WIDTH;
}

bool WriteAll(int fd, const std::string& bytes) {
    const HANDLE handle = HandleOf(fd);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD asked = static_cast<DWORD>(bytes.size() - done);
        if (!::WriteFile(handle, bytes.data() + done, asked, &wrote, nullptr) || wrote == 0) {
            const DWORD why = ::GetLastError();
            errno = why == ERROR_DISK_FULL || why == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
            return false;
        }
        done += wrote;
    }
    return true;
}
