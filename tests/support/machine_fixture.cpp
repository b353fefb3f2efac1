#include "tests/support/machine_fixture.h"

#include "blocklink/block_buffer.h"
#include "blocklink/block_frames.h"
#include "blocklink/block_port_state.h"
#include "emulator/dos.h"
#include "emulator/far_heap.h"
#include "link/link.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"

FrameFormat Format9600N81() { return MakeFrameFormat(9600, 8, Parity::None, 1); }

void ScriptedLine::Attach(SerialLineSide& port, Clock& clock) {
    port_ = &port;
    clock_ = &clock;
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        received_.push_back({clock_->Now(), data, format});
        if (onCharacter) onCharacter(received_.back());
    };
    port.onModemOutputs = [this](const ModemOutputs& outputs) { outputs_.emplace_back(clock_->Now(), outputs); };
    port.SetModemInputs(READY_INPUTS);
}

void ScriptedLine::Reset() {
    events_.clear();
    received_.clear();
    outputs_.clear();
    onCharacter = nullptr;
    format = Format9600N81();
}

void ScriptedLine::At(Nanos when, std::function<void()> action) {
    if (when <= clock_->Now()) {
        action();
        return;
    }
    auto timer = std::make_unique<Timer>(*clock_, std::move(action));
    timer->ArmAt(when);
    events_.push_back(std::move(timer));
}

void ScriptedLine::SendAt(Nanos when, uint8_t data) { SendAt(when, data, format); }

void ScriptedLine::SendAt(Nanos when, uint8_t data, const FrameFormat& sentWith) {
    At(when, [this, data, sentWith] { port_->ReceiveCharacter(data, sentWith); });
}

void ScriptedLine::SendBytesAt(Nanos when, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) SendAt(when + static_cast<Nanos>(i) * format.FrameTime(), bytes[i]);
}

void ScriptedLine::SetInputsAt(Nanos when, const ModemInputs& inputs) {
    At(when, [this, inputs] { port_->SetModemInputs(inputs); });
}

void ScriptedLine::SetInputs(const ModemInputs& inputs) { port_->SetModemInputs(inputs); }

std::vector<uint8_t> ScriptedLine::ReceivedBytes() const {
    std::vector<uint8_t> bytes;
    for (const LineCharacter& c : received_) bytes.push_back(c.data);
    return bytes;
}

RestingState CaptureResting(Machine& machine) {
    RestingState state;
    for (uint8_t i = 0; i < state.vectors.size(); ++i) state.vectors[i] = machine.GetMemory().Vector(0x08 + i);
    if (machine.Kind() == MachineKind::At) {
        state.masks = {machine.Ports().Read(0x21)};
    } else {
        state.masks = {machine.Ports().Read(0x02), machine.Ports().Read(0x0A)};
    }
    state.heapBlocks = machine.GetDos().Heap().BlocksInUse();
    state.heapFreeParagraphs = machine.GetDos().Heap().FreeParagraphs();
    return state;
}

MachineConfig ConfigOf(MachineKind kind) {
    MachineConfig config;
    config.kind = kind;
    return config;
}

MachineFixture::MachineFixture(MachineKind kind) : MachineFixture(ConfigOf(kind)) {}

MachineFixture::MachineFixture(const MachineConfig& config) : machine(config) { Bind(); }

void MachineFixture::Reset() {
    line.Reset();
    machine.Reset();
    Bind();
}

namespace {

// A machine as built runs the program as loaded: the block link's data as
// the program starts with it, not as the last test left it (the port it
// chose, the block it was at, an error).
void LoadBlockLinkAnew() {
    blockPort = BlockPortState{};
    blockMode = DIR_NONE;
    blockCursor = blockBuffer;
    blockFill = 0;
    blockTaken = 0;
    blockNumber = LAST_BLOCK;
    blockError = 0;
    blockEndSeen = 0;
}

}  // namespace

void MachineFixture::Bind() {
    BindMachine(&machine);
    LoadBlockLinkAnew();
    DetectMachineType();
    if (machine.SerialPort(0) != nullptr) Plug(line);
}

MachineFixture::~MachineFixture() { BindMachine(nullptr); }

void MachineFixture::Plug(Line& other, int port) {
    SerialLineSide* side = machine.SerialPort(port);
    if (side == nullptr) return;
    // Unplugged, every line is off: the new line sets what it drives.
    side->SetModemInputs(ModemInputs{});
    other.Attach(*side, machine.GetClock());
}
