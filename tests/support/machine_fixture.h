// A machine of either kind, bound to the program's primitives, with a
// scripted line on COM1 that records what the port sent (with times and
// frame formats) and sends bytes and sets modem lines at virtual times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/machine.h"
#include "emulator/serial_line.h"
#include "lines/line.h"

// The machine's name, for SCOPED_TRACE in a loop over both machines.
inline const char* MachineName(MachineKind kind) { return kind == MachineKind::At ? "PC/AT" : "PC-98"; }

FrameFormat Format9600N81();

// What the port on the far side presents when nothing else is said: CTS,
// DSR and DCD on, RI off.
constexpr ModemInputs READY_INPUTS{true, true, true, false};

struct LineCharacter {
    Nanos at;
    uint8_t data;
    FrameFormat format;
};

class ScriptedLine : public Line {
public:
    void Attach(SerialLineSide& port, Clock& clock) override;
    // Forgets what it recorded and what it was to send, and who it told.
    void Reset();

    // A character whose last stop bit ends at when (at once if that has passed).
    void SendAt(Nanos when, uint8_t data);
    void SendAt(Nanos when, uint8_t data, const FrameFormat& format);
    // Characters back to back at the line's format, the first ending at when.
    void SendBytesAt(Nanos when, const std::vector<uint8_t>& bytes);
    void SetInputsAt(Nanos when, const ModemInputs& inputs);
    void SetInputs(const ModemInputs& inputs);

    const std::vector<LineCharacter>& Received() const { return received_; }
    std::vector<uint8_t> ReceivedBytes() const;
    const std::vector<std::pair<Nanos, ModemOutputs>>& OutputChanges() const { return outputs_; }
    SerialLineSide* Port() const { return port_; }

    // The format scripted bytes are sent with (9600 8N1 unless changed).
    FrameFormat format = Format9600N81();
    // Called for each character the port sent, after it is recorded.
    std::function<void(const LineCharacter&)> onCharacter;

private:
    void At(Nanos when, std::function<void()> action);

    SerialLineSide* port_ = nullptr;
    Clock* clock_ = nullptr;
    std::vector<std::unique_ptr<Timer>> events_;
    std::vector<LineCharacter> received_;
    std::vector<std::pair<Nanos, ModemOutputs>> outputs_;
};

// What the serial driver must leave behind: the vectors it may hook, the
// interrupt controllers' masks and the far heap.
struct RestingState {
    std::array<SegOff, 16> vectors{};  // 08h to 17h
    std::vector<uint8_t> masks;        // PC/AT: 21h; PC-98: 02h and 0Ah
    size_t heapBlocks = 0;
    uint32_t heapFreeParagraphs = 0;
    friend bool operator==(const RestingState&, const RestingState&) = default;
};
RestingState CaptureResting(Machine& machine);

class MachineFixture {
public:
    explicit MachineFixture(MachineKind kind);
    explicit MachineFixture(const MachineConfig& config);
    ~MachineFixture();
    MachineFixture(const MachineFixture&) = delete;
    MachineFixture& operator=(const MachineFixture&) = delete;

    // The machine as built, with the scripted line on port 0 again and
    // nothing recorded (what else was plugged in must be gone).
    void Reset();
    // Plugs another line into a serial port (the scripted line sits on port 0).
    void Plug(Line& line, int port = 0);
    RestingState Resting() { return CaptureResting(machine); }
    Nanos Now() { return machine.GetClock().Now(); }

    Machine machine;
    ScriptedLine line;

private:
    void Bind();
};

MachineConfig ConfigOf(MachineKind kind);
