// The status line of a transfer (at a terminal) and the summary of a run
// (at a terminal, and elsewhere when a file was not sent for a reason other
// than S at its prompt). The host front follows the program through DOS: a prompt
// answered with RET starts a transfer, and the files the program opens until
// the next prompt are what it sends (the data file, or each file of an
// add-in in turn). A data stream's bytes are counted on the cable, an
// add-in file's by the packets read from it; refusals come from the line.
// A wait shows instead of the rate: CTS held off, or a line gone quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "emulator/dos.h"
#include "emulator/keyboard.h"
#include "host/host_console.h"
#include "host/line_watch.h"
#include "host/stop_signals.h"

// A size as the status line gives it: bytes, KiB, and MiB from 10 MiB.
std::string StatusBytes(uint64_t bytes);
// A time as the status line gives it: m:ss, and h:mm:ss from an hour.
std::string StatusDuration(uint64_t seconds);

struct ProgressSettings {
    size_t fileCount = 0;     // the transfer files named, for those never offered
    bool statusLine = false;  // stderr is a terminal, and no --quiet
    bool summary = false;     // no --quiet
    bool atTerminal = false;  // stderr is a terminal: the summary is always given
    std::string target;       // where the files go: "on /dev/ttyUSB0"
    // Why a prompt was answered with ESC ("the input ran out"), or "" for
    // an ESC that was typed.
    std::function<std::string()> stopReason;
    // The wall clock, and the time the process has spent stopped (a test
    // gives its own).
    std::function<std::chrono::steady_clock::time_point()> wallNow = std::chrono::steady_clock::now;
    std::function<Nanos()> stoppedTime = StoppedTime;
};

class TransferProgress : public DosWatcher {
public:
    static constexpr std::chrono::milliseconds REDRAW_INTERVAL{250};
    // A wait this long shows on the status line.
    static constexpr Nanos WAIT_SHOWN = NANOS_PER_SECOND;

    TransferProgress(const LineWatch& line, HostConsole& console, ProgressSettings settings);

    void Opened(uint16_t handle, const std::string& hostPath) override;
    void Closed(uint16_t handle) override;
    // The program's console bytes.
    void ProgramWrote(const char* bytes, size_t length);
    void KeyWaited(uint8_t key) override;

    // Asked often while the program runs; redraws at most every REDRAW_INTERVAL.
    void Tick();
    // "N sent, ..." once the program has ended with exitCode.
    void Finish(int exitCode);

private:
    struct Sending {
        uint16_t handle = 0;
        std::string name;
        bool stream = false;
        uint64_t total = 0;  // bytes on the cable for a stream, file bytes for an add-in file
        uint32_t packets = 0;
        uint32_t packetsTotal = 0;
        uint64_t sentBefore = 0;
        uint64_t refusalsBefore = 0;
        std::chrono::steady_clock::time_point startedWall;
        Nanos stoppedBefore = 0;  // the time the process had spent stopped
    };
    uint64_t Done() const;
    // The line for a row of width cells.
    std::string Status(size_t width) const;
    // What the line waits for, when it has waited WAIT_SHOWN.
    std::string Waiting() const;

    const LineWatch& line_;
    HostConsole& console_;
    ProgressSettings settings_;
    std::string stopReason_;     // why the run stopped at a prompt, when no key was typed
    bool transferring_ = false;  // from a RET at a prompt to the next prompt
    std::optional<Sending> sending_;
    std::chrono::steady_clock::time_point nextDraw_{};
    bool stopWaitShown_ = false;
    uint32_t started_ = 0;
    uint32_t skipped_ = 0;
    bool stoppedAtPrompt_ = false;
};

// Passes keys through and gives the progress line its ticks: the program
// looks at the keyboard in every wait and every transfer loop.
class TickingKeySource : public KeySource {
public:
    TickingKeySource(KeySource& inner, TransferProgress& progress) : inner_(inner), progress_(progress) {}

    std::optional<uint8_t> Poll() override {
        progress_.Tick();
        return inner_.Poll();
    }
    std::optional<uint8_t> Wait() override { return inner_.Wait(); }
    bool Live() const override { return inner_.Live(); }

private:
    KeySource& inner_;
    TransferProgress& progress_;
};
