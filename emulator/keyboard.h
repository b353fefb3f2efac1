// The keyboard as DOS reads it: a queue of typed keys. Tests script it (a key
// now, as type-ahead, or at a virtual time); the host front feeds it from the
// terminal through a KeySource. Once the input has ended, a look finds no key
// but a read that waits gets ESC, so a closed input never hangs a prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "emulator/virtual_clock.h"

class KeySource {
public:
    virtual ~KeySource() = default;
    // A key if one is waiting, without blocking.
    virtual std::optional<uint8_t> Poll() = 0;
    // Blocks for a key; nullopt once the input has ended.
    virtual std::optional<uint8_t> Wait() = 0;
    // Whether a key can still arrive through Poll. A machine in real time
    // then keeps running while it waits for one, instead of blocking in Wait.
    virtual bool Live() const { return false; }
};

class Keyboard {
public:
    static constexpr uint8_t ESC = 0x1B;
    static constexpr uint8_t CTRL_C = 0x03;

    explicit Keyboard(const Clock& clock) : clock_(clock) {}

    void Type(uint8_t key) { typed_.push_back(key); }
    void Type(const char* keys);
    void TypeAt(Nanos when, uint8_t key);
    void EndInput() { ended_ = true; }
    void SetSource(KeySource* source) { source_ = source; }

    // One look (INT 21h AH = 06h): the key if one is waiting.
    std::optional<uint8_t> Poll();
    // DOS's look for Ctrl-C before console output: takes the next key when
    // it is Ctrl-C (03h) and says so; any other key stays for the program.
    bool TakeCtrlC();
    // When the next scripted key becomes available; NEVER when none is scripted.
    Nanos NextScriptedKey() const;
    // A waiting read once nothing can come any more: ESC. Blocks on the
    // source; with idle (a machine in real time), calls idle between looks
    // for as long as the source is live.
    std::optional<uint8_t> WaitFromSource(const std::function<void()>& idle = nullptr);
    bool Ended() const { return ended_; }
    bool HasSource() const { return source_ != nullptr; }
    size_t Pending() const { return typed_.size() + scheduled_.size(); }

private:
    void TakeDueKeys();

    const Clock& clock_;
    std::deque<uint8_t> typed_;
    std::deque<std::pair<Nanos, uint8_t>> scheduled_;  // ordered by time
    KeySource* source_ = nullptr;
    bool ended_ = false;
};
