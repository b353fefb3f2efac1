// A transfer file through the program entry on the emulated machine, with
// the built-in organiser on COM1: the file reader, the validation, the
// add-in list and what is sent. Byte 0 picks the machine (bit 0) and the
// answer at the prompt (bits 1-2: RET, ESC, S, RET); the rest is F.QDK. The
// folder also holds the samples' add-in files and two small files (A, and
// B.BIN in SUB) for a list to name. Every run must end with an exit code of
// its own, within the give-up bound, and leave the machine as it found it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/dos.h"
#include "fuzz/fuzz_support.h"
#include "organiser/virtual_organiser.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "transfer/program.h"

namespace {

// Longer than any answer the organiser gives.
constexpr Nanos GIVE_UP = 200 * NANOS_PER_MILLI;

constexpr uint8_t ANSWERS[] = {'\r', Keyboard::ESC, 'S', '\r'};
constexpr int HIGHEST_EXIT_CODE = 3;

std::string Sample(const char* name) { return ReadFile(SAMPLES + name); }

// The folder the program runs in, made once.
const ScratchDir& Folder() {
    static const ScratchDir* dir = [] {
        auto* d = new ScratchDir;
        for (const char* name : {"GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"}) d->Write(name, Sample(name));
        d->Write("A", "hello");
        d->Write("SUB/B.BIN", std::string(300, '\xFF'));
        if (chdir(d->Path().c_str()) != 0) std::abort();
        return d;
    }();
    return *dir;
}

// The cable between the port and the organiser, with CTS held on: the
// program samples CTS once a second, so each pause of the organiser's (as
// it closes a stream at a 1Ah in the file) would cost a second of polling
// an input. What the organiser takes while it would have held CTS off, it
// keeps all the same.
class CtsHeldOn : public SerialLineSide {
public:
    explicit CtsHeldOn(SerialLineSide& port) : port_(port) {
        port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
            if (onTransmit) onTransmit(data, format);
        };
        port.onModemOutputs = [this](const ModemOutputs& outputs) {
            if (onModemOutputs) onModemOutputs(outputs);
        };
    }
    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override {
        port_.ReceiveCharacter(data, sentWith);
    }
    void SetModemInputs(const ModemInputs& inputs) override {
        ModemInputs held = inputs;
        held.cts = true;
        port_.SetModemInputs(held);
    }
    FrameFormat Format() const override { return port_.Format(); }
    ModemOutputs Outputs() const override { return port_.Outputs(); }

private:
    SerialLineSide& port_;
};

int Run() {
    std::string name = "F";
    std::vector<char*> argv = {const_cast<char*>("HAKOBU"), name.data(), nullptr};
    try {
        return ProgramStart(2, argv.data());
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Folder().Write("F.QDK", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    MachineFixture& fixture = ResetMachine((data[0] & 1) ? MachineKind::Pc98 : MachineKind::At);
    fixture.machine.GetDos().onStdout = [](const char*, size_t) {};
    SerialLineSide& port = *fixture.machine.SerialPort(0);
    CtsHeldOn cable(port);
    VirtualOrganiser organiser(OrganiserSettings{});
    organiser.Attach(cable, fixture.machine.GetClock());
    Nanos lastByte = 0;
    port.onTransmit = [&, toOrganiser = port.onTransmit](uint8_t byte, const FrameFormat& format) {
        lastByte = fixture.Now();
        toOrganiser(byte, format);
    };
    GiveUpKeys keys(
        fixture.machine.GetClock(), GIVE_UP, [&lastByte] { return lastByte; }, ANSWERS[(data[0] >> 1) & 3]);
    fixture.machine.GetKeyboard().SetSource(&keys);
    const RestingState before = fixture.Resting();
    const int code = Run();
    fixture.machine.GetKeyboard().SetSource(nullptr);
    if (code < 0 || code > HIGHEST_EXIT_CODE) {
        std::fprintf(stderr, "exit code %d\n", code);
        std::abort();
    }
    ExpectResting(before, fixture);
    return 0;
}
