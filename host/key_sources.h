// Where the emulated keyboard's keys come from: the terminal (raw, no echo),
// any other stdin (its bytes as type-ahead), or --yes (RET at every wait).
// Every source throws HostStopped (host/stop_signals.h) once a signal that
// ends the run has arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "emulator/keyboard.h"
#include "lines/real_time_pacer.h"

// Reads keys from a descriptor (on Windows: the console's input events, or
// a pipe or file read by a thread of its own). Poll looks at the descriptor
// at most once per POLL_INTERVAL of wall time, because the program polls millions of
// times during a transfer; Wait blocks until a key, the end, a signal or
// the wait limit, if one is set. In real time the pacer also watches the
// descriptor and reads what comes, so a key wakes a machine that sleeps on
// its line.
class DescriptorKeySource : public KeySource, public RealTimeEndpoint {
public:
    static constexpr std::chrono::microseconds POLL_INTERVAL{250};

    // terminal: the descriptor is a terminal, whose escape sequences
    // (cursor and function keys) are dropped rather than read as ESC.
    DescriptorKeySource(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}

    // A wait that gets no key within limit (wall time) calls onGiveUp and is
    // answered with ESC, as if the user had pressed it.
    void SetWaitLimit(std::chrono::milliseconds limit, std::function<void()> onGiveUp);

    std::optional<uint8_t> Poll() override;
    std::optional<uint8_t> Wait() override;
    bool Live() const override { return !ended_; }

    WaitHandle Descriptor() const override;
    bool OutputPending() const override { return false; }
    bool Service() override { return !ended_ && Fill(0); }
    void ServiceOutput() override {}

private:
    // Reads what is there (waiting up to timeoutMs, -1 without limit); true
    // when keys came.
    bool Fill(int timeoutMs);
    std::optional<uint8_t> Take();

    int fd_;
    bool terminal_;
    bool ended_ = false;
    std::deque<uint8_t> keys_;
    std::chrono::steady_clock::time_point nextLook_{};
    std::optional<std::chrono::milliseconds> waitLimit_;
    std::function<void()> onGiveUp_;
};

// --yes: every wait is answered with RET; keys pressed during a transfer
// (ESC aborts it) come from polls, if given, else nothing is ever pressed.
class AnswerYesKeySource : public KeySource {
public:
    explicit AnswerYesKeySource(KeySource* polls = nullptr) : polls_(polls) {}

    std::optional<uint8_t> Poll() override;
    std::optional<uint8_t> Wait() override;

private:
    KeySource* polls_;
};

// Drops the escape sequences a terminal sends for cursor and function keys
// (ESC '[' or ESC 'O', parameters, a final byte) from bytes read together.
// A lone ESC, or an ESC followed by anything else, stays.
void DropTerminalSequences(std::deque<uint8_t>& bytes, size_t from);
