#include "host/windows/console_mode.h"

#include <windows.h>

#include <atomic>

#include "host/terminal.h"

namespace {

// Raw keys: no line editing, no echo; processed input keeps Ctrl-C a
// control event rather than a key.
constexpr DWORD RAW_MODE = ENABLE_PROCESSED_INPUT;

std::atomic<HANDLE> emergencyInput{nullptr};
std::atomic<DWORD> emergencyMode{0};

}  // namespace

void* ConsoleInputOf(int fd) {
    if (fd != 0) return nullptr;  // only stdin has a console input
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) ? input : nullptr;
}

RawTerminal::RawTerminal(int fd) : input_(ConsoleInputOf(fd)) {
    if (input_ == nullptr || !::GetConsoleMode(input_, &saved_)) return;
    emergencyMode = saved_;
    emergencyInput = input_;
    active_ = ::SetConsoleMode(input_, RAW_MODE) != 0;
    if (!active_) emergencyInput = nullptr;
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!active_) return;
    emergencyInput = nullptr;
    ::SetConsoleMode(input_, saved_);
    active_ = false;
}

void RestoreConsoleInEmergency() {
    const HANDLE input = emergencyInput.exchange(nullptr);
    if (input != nullptr) ::SetConsoleMode(input, emergencyMode);
}
