// Keys on Windows. From the console: its key-down events, ESC and RET by
// their virtual keys (ESC comes with no character), other keys by their
// character when it is ASCII. From a pipe or a file: its bytes, read by a
// thread of its own (a pipe cannot be waited on), which sets an event while
// bytes are waiting or the input has ended.
#include <windows.h>

#include <deque>
#include <mutex>
#include <thread>

#include "emulator/keyboard.h"
#include "host/key_sources.h"
#include "host/stop_signals.h"
#include "host/windows/console_mode.h"

namespace {

constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t LAST_ASCII = 0x7F;
constexpr DWORD READ_CHUNK = 256;
constexpr DWORD EVENTS_AT_ONCE = 64;

class PipedInput {
public:
    explicit PipedInput(HANDLE input) : input_(input), ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        std::thread([this] { ReadAll(); }).detach();
    }
    HANDLE Ready() const { return ready_; }

    // Moves what has come to keys; false once the input has ended and all
    // of it was taken.
    bool Take(std::deque<uint8_t>& keys) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const bool moved = !bytes_.empty();
        keys.insert(keys.end(), bytes_.begin(), bytes_.end());
        bytes_.clear();
        if (!ended_) ::ResetEvent(ready_);
        return !ended_ || moved;
    }

private:
    void ReadAll() {
        uint8_t buffer[READ_CHUNK];
        DWORD got = 0;
        while (::ReadFile(input_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            bytes_.insert(bytes_.end(), buffer, buffer + got);
            ::SetEvent(ready_);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ::SetEvent(ready_);
    }

    HANDLE input_;
    HANDLE ready_;
    std::mutex mutex_;
    std::deque<uint8_t> bytes_;
    bool ended_ = false;
};

// stdin for the whole run: the console, a pipe or file, or nothing.
struct StandardInput {
    HANDLE console = nullptr;
    PipedInput* piped = nullptr;  // lives to the end of the process, as its thread does
};

const StandardInput& Stdin() {
    static const StandardInput input = [] {
        StandardInput in;
        in.console = static_cast<HANDLE>(ConsoleInputOf(0));
        const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
        if (in.console == nullptr && handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            in.piped = new PipedInput(handle);
        }
        return in;
    }();
    return input;
}

HANDLE InputHandle() {
    const StandardInput& in = Stdin();
    return in.console != nullptr ? in.console : in.piped != nullptr ? in.piped->Ready() : nullptr;
}

std::optional<uint8_t> KeyOf(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return std::nullopt;
    if (key.wVirtualKeyCode == VK_ESCAPE) return Keyboard::ESC;
    if (key.wVirtualKeyCode == VK_RETURN) return KEY_RETURN;
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == 0 || c > LAST_ASCII) return std::nullopt;
    return static_cast<uint8_t>(c);
}

// Takes every event the console holds; true when one was a key.
bool ReadConsoleKeys(HANDLE console, std::deque<uint8_t>& keys) {
    bool came = false;
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(console, &waiting) && waiting > 0) {
        INPUT_RECORD records[EVENTS_AT_ONCE];
        DWORD got = 0;
        if (!::ReadConsoleInputW(console, records, EVENTS_AT_ONCE, &got) || got == 0) break;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT) continue;
            const auto key = KeyOf(records[i].Event.KeyEvent);
            if (!key) continue;
            keys.insert(keys.end(), std::max<WORD>(records[i].Event.KeyEvent.wRepeatCount, 1), *key);
            came = true;
        }
    }
    return came;
}

}  // namespace

WaitHandle DescriptorKeySource::Descriptor() const { return ended_ ? NO_WAIT_HANDLE : InputHandle(); }

bool DescriptorKeySource::Fill(int timeoutMs) {
    const HANDLE input = InputHandle();
    if (input == nullptr) {
        ended_ = true;
        return false;
    }
    HANDLE handles[2] = {input, StopWakeFd()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    const DWORD woken = ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs < 0 ? INFINITE : timeoutMs);
    // Nothing, or a stop (the caller checks for it).
    if (woken != WAIT_OBJECT_0) return false;
    const StandardInput& in = Stdin();
    if (in.console != nullptr) return ReadConsoleKeys(in.console, keys_);
    const size_t before = keys_.size();
    if (!in.piped->Take(keys_)) ended_ = true;
    return keys_.size() > before;
}
