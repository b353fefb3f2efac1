// What the fuzz targets share: a hostile peer on COM1 that sends the
// fuzzer's bytes, and the give-up key source that is the sound end of every
// wait. No user is there: the only key is the ESC the give-up presses once
// the line has been silent for a give-up time. ESC ends any wait, so a run
// that still polls the keyboard as long again after that ESC has ignored
// it: a hang, reported as a crash. The shorter the give-up time, the more
// inputs a second: a silent wait costs real time, one poll after another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "emulator/dos.h"
#include "emulator/keyboard.h"
#include "emulator/virtual_clock.h"
#include "tests/support/machine_fixture.h"

class GiveUpKeys : public KeySource {
public:
    // lastTraffic: when a byte last crossed the line, either way.
    // answer: the key a prompt gets.
    GiveUpKeys(const Clock& clock, Nanos giveUp, std::function<Nanos()> lastTraffic, uint8_t answer)
        : clock_(clock), giveUp_(giveUp), hangAfter_(giveUp), lastTraffic_(std::move(lastTraffic)), answer_(answer) {}

    // ESC goes at once when over() says nothing more can come.
    void PressWhen(std::function<bool()> over) { over_ = std::move(over); }
    // A run may go on this long after the ESC without looking at the keys
    // (a read that takes no ESC, to its end) before it counts as a hang.
    void HangAfter(Nanos after) { hangAfter_ = after; }

    std::optional<uint8_t> Poll() override {
        const Nanos now = clock_.Now();
        if (pressedAt_ && now - *pressedAt_ >= hangAfter_) {
            std::fprintf(stderr, "hang: still running %.1f s after the give-up ESC\n",
                         static_cast<double>(now - *pressedAt_) / NANOS_PER_SECOND);
            std::abort();
        }
        if (pressedAt_) return std::nullopt;
        if (now - lastTraffic_() < giveUp_ && !(over_ && over_())) return std::nullopt;
        pressedAt_ = now;
        return Keyboard::ESC;
    }
    std::optional<uint8_t> Wait() override { return answer_; }

private:
    const Clock& clock_;
    Nanos giveUp_;
    Nanos hangAfter_;
    std::function<Nanos()> lastTraffic_;
    std::function<bool()> over_;
    uint8_t answer_;
    std::optional<Nanos> pressedAt_;
};

// The fuzzer's bytes as a peer's answers: chunks, each a length byte and up
// to that many bytes; chunk 0 goes at once, chunk k once the PC has sent k
// bytes, each back to back at the line's rate.
class HostilePeer {
public:
    HostilePeer(ScriptedLine& line, Clock& clock, const uint8_t* data, size_t size)
        : line_(line), clock_(clock), noiseTimer_(clock, [this] { Noise(); }) {
        size_t at = 0;
        while (at < size) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            chunks_.emplace_back(data + at + 1, data + at + 1 + length);
            at += 1 + length;
        }
        line_.onCharacter = [this](const LineCharacter& c) {
            lastTraffic_ = std::max(lastTraffic_, c.at);
            SendChunk(++pcBytes_);
        };
        SendChunk(0);
    }
    ~HostilePeer() { line_.onCharacter = nullptr; }

    // When a byte last crossed the line, either way (noise aside).
    Nanos LastTraffic() const { return std::max(lastTraffic_, lastPeerByte_); }
    // Every chunk has been sent, and the last arrived at least settle ago
    // (time for the PC to have read it): only noise can come now.
    bool Spent(Nanos settle) const { return pcBytes_ + 1 >= chunks_.size() && clock_.Now() >= lastPeerByte_ + settle; }

    // Once the line has been quiet for NOISE_AFTER, the peer sends the
    // bytes of pattern on and on, as a line left hanging picks up noise,
    // until its next chunk: no read then waits out a time-out that takes no
    // ESC.
    void NoiseWhenQuiet(std::vector<uint8_t> pattern) {
        noise_ = std::move(pattern);
        noiseTimer_.ArmIn(NOISE_AFTER);
    }
    static constexpr Nanos NOISE_AFTER = 5 * NANOS_PER_MILLI;

private:
    void Noise() {
        const Nanos frame = line_.format.FrameTime();
        if (clock_.Now() - LastTraffic() < NOISE_AFTER) {
            noiseTimer_.ArmAt(LastTraffic() + NOISE_AFTER);
            return;
        }
        line_.SendAt(clock_.Now() + frame, noise_[noiseNext_++ % noise_.size()]);
        noiseTimer_.ArmIn(frame);
    }

    void SendChunk(size_t index) {
        if (index >= chunks_.size() || chunks_[index].empty()) return;
        const Nanos frame = line_.format.FrameTime();
        const Nanos first = std::max(clock_.Now(), lastPeerByte_) + frame;
        line_.SendBytesAt(first, chunks_[index]);
        lastPeerByte_ = first + static_cast<Nanos>(chunks_[index].size() - 1) * frame;
    }

    ScriptedLine& line_;
    const Clock& clock_;
    Timer noiseTimer_;
    std::vector<uint8_t> noise_;
    size_t noiseNext_ = 0;
    std::vector<std::vector<uint8_t>> chunks_;
    size_t pcBytes_ = 0;
    Nanos lastTraffic_ = 0;
    Nanos lastPeerByte_ = 0;
};

// One machine of each kind for the whole run, reset for each input rather
// than built again: building one costs more than most inputs take.
inline MachineFixture& ResetMachine(MachineKind kind) {
    static MachineFixture* machines[2] = {};
    MachineFixture*& machine = machines[kind == MachineKind::Pc98 ? 1 : 0];
    if (machine == nullptr) machine = new MachineFixture(kind);
    else machine->Reset();
    return *machine;
}

// The machine must be left as it was found. What the input scripted on the
// line is let go then, not at the next input's reset: an input that ends
// holding more allocations than it found is run again by libFuzzer, to look
// for a leak.
inline void ExpectResting(const RestingState& before, MachineFixture& fixture) {
    Machine& machine = fixture.machine;
    if (CaptureResting(machine) != before || machine.GetDos().OpenFiles() != 0) {
        std::fprintf(stderr, "the run left vectors, masks, the far heap or files changed\n");
        std::abort();
    }
    fixture.line.Reset();
}
