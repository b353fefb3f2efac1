// One table of end-to-end cases, run on both machines by both programs: the
// built-in program and HAKOBU.COM on the processor, each wired as hakobu
// wires it (the virtual organiser with its faults, the capture tap). The
// console bytes, the exit code, what the organiser kept and the bytes on the
// wire each way must agree, and every run must leave the vectors, the 8259
// masks and the far heap as it found them.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "emulator/com_program.h"
#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "host/line_watch.h"
#include "host/line_wiring.h"
#include "host/options.h"
#include "lines/capture_records.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"
#include "transfer/program.h"

namespace {

namespace fs = std::filesystem;

enum class Program { BuiltIn, Com };

struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string keys;  // typed ahead
    std::vector<std::string> faults{};
    Nanos escAt = 0;  // ESC (or lateKey) pressed at this virtual time, when not 0
    bool virtualMinute = false;
    uint8_t lateKey = Keyboard::ESC;
    std::optional<DiskFault> diskFault{};  // its path relative to the scratch folder
    std::optional<int> exitCode{};         // what both must end with, where it matters
};

// Unicorn before 2.1 takes its slow path for every store the program makes:
// under the sanitizers a virtual minute on its processor would outlast the
// test's time limit.
#if defined(__SANITIZE_ADDRESS__) && UC_API_MAJOR == 2 && UC_API_MINOR < 1
constexpr bool SLOW_CORE = true;
#else
constexpr bool SLOW_CORE = false;
#endif

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct Outcome {
    std::string console;
    int exitCode = -1;
    std::map<std::string, std::string> kept;
    std::string toOrganiser;
    std::string fromOrganiser;
    bool restingKept = false;
};

std::string DataLines(int count) {
    std::string data;
    for (int i = 0; i < count; ++i) data += "\"line " + std::to_string(i) + "\",\"03-1234-5678\"\r\n";
    return data;
}

// The working directory is the scratch folder for the run: DOS names are
// looked up from there.
class InDirectory {
public:
    explicit InDirectory(const std::string& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~InDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

int StartProgram(Program program, Machine& machine, std::vector<std::string> args) {
    if (program == Program::Com) {
        std::string tail;
        if (!ComCommandTail(args, tail)) throw std::runtime_error("tail too long");
        const std::string image = ReadFile(std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM");
        return RunComProgram(machine, std::vector<uint8_t>(image.begin(), image.end()), tail);
    }
    args.insert(args.begin(), "HAKOBU");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    InstallDosHandlers();  // as the DOS build's start-up does
    try {
        return ProgramStart(static_cast<int>(args.size()), argv.data());
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
}

void KeepWire(const std::string& capture, Outcome& outcome) {
    for (const CaptureRecord& record : ParseCapture(capture).records) {
        if (record.kind == CaptureKind::ToFar) outcome.toOrganiser += static_cast<char>(record.byte);
        if (record.kind == CaptureKind::FromFar) outcome.fromOrganiser += static_cast<char>(record.byte);
    }
}

Outcome RunCase(Program program, MachineKind kind, const Case& c, const ScratchDir& dir) {
    const std::string tag =
        std::string(program == Program::Com ? "com" : "builtin") + (kind == MachineKind::At ? "-at" : "-pc98");
    HostOptions options;
    options.machine = kind;
    options.organiserDir = dir.Path() + "/got-" + tag;
    options.captureFile = dir.Path() + "/capture-" + tag;
    std::string error;
    for (const std::string& fault : c.faults) EXPECT_TRUE(ParseOrganiserFaults(fault, options.faults, error));
    Outcome outcome;
    {
        Machine machine(ConfigOf(kind));
        LineWatch watch(machine.GetClock());
        std::unique_ptr<WiredLine> line = WireLine(machine, options, watch, error);
        EXPECT_TRUE(line) << error;
        machine.GetDos().onStdout = [&](const char* bytes, size_t n) { outcome.console.append(bytes, n); };
        machine.GetKeyboard().Type(c.keys.c_str());
        if (c.escAt != 0) machine.GetKeyboard().TypeAt(c.escAt, c.lateKey);
        if (c.diskFault) machine.GetDos().SetDiskFault({dir.Path() + "/" + c.diskFault->path, c.diskFault->from});
        machine.GetKeyboard().EndInput();
        const RestingState before = CaptureResting(machine);
        const InDirectory in(dir.Path());
        BindMachine(&machine);
        outcome.exitCode = StartProgram(program, machine, c.files);
        BindMachine(nullptr);
        machine.GetClock().Advance(NANOS_PER_SECOND);  // the last bytes reach the organiser
        outcome.restingKept = CaptureResting(machine) == before;
    }
    KeepWire(ReadFile(options.captureFile), outcome);
    if (fs::exists(options.organiserDir)) {
        for (const auto& entry : fs::directory_iterator(options.organiserDir)) {
            outcome.kept[entry.path().filename().string()] = ReadFile(entry.path());
        }
    }
    return outcome;
}

class TwoPrograms : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        dir.Write("PHONE.QDK", Sjis("QDK,T,\"電話帳\"\r\n") + DataLines(40));
        dir.Write("PLAN.QDK", Sjis("QDK,S,\"予定\"\r\n") + DataLines(3));
        dir.Write("GAME.QDK", "QDK,P,\"Games\"\r\nGAME.TXT\r\nONE.BIN\r\nTWO.BIN\r\n");
        dir.Write("GAME.TXT", Sjis("遊び方\r\n"));
        std::string one;
        for (int i = 0; i < 600; ++i) one += static_cast<char>(i * 7);
        dir.Write("ONE.BIN", one);
        dir.Write("TWO.BIN", std::string("\x00\x01\x1A\xFF", 4));
    }
    ScratchDir dir;
};

TEST_P(TwoPrograms, AgreeOnBothMachines) {
    const Case& c = GetParam();
    if (c.virtualMinute && SLOW_CORE)
        GTEST_SKIP() << "a virtual minute on Unicorn 2.0 is too slow under the sanitizers";
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        const Outcome builtIn = RunCase(Program::BuiltIn, kind, c, dir);
        const Outcome com = RunCase(Program::Com, kind, c, dir);
        EXPECT_EQ(com.console, builtIn.console);
        EXPECT_EQ(com.exitCode, builtIn.exitCode);
        EXPECT_EQ(com.kept, builtIn.kept);
        EXPECT_EQ(com.toOrganiser, builtIn.toOrganiser);
        EXPECT_EQ(com.fromOrganiser, builtIn.fromOrganiser);
        EXPECT_TRUE(builtIn.restingKept);
        EXPECT_TRUE(com.restingKept);
        if (c.exitCode) {
            EXPECT_EQ(builtIn.exitCode, *c.exitCode);
        }
    }
}

const Nanos SECOND = NANOS_PER_SECOND;

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoPrograms,
    ::testing::Values(
        Case{"DataFiles", {"PHONE", "PLAN"}, "\r\r", {}}, Case{"SkipThenSend", {"PHONE", "PLAN"}, "s\r", {}},
        Case{"AddInWithNak", {"GAME"}, "\r", {"nak-once:2"}}, Case{"AddInCorruptPacket", {"GAME"}, "\r", {"corrupt:1"}},
        Case{"AddInRefused", {"GAME"}, "\r", {"reply:NG"}}, Case{"CtsTimeOut", {"PLAN"}, "\r", {"no-cts"}, 0, true},
        Case{"EscAtPrompt", {"PHONE", "PLAN"}, "\x1b", {}},
        Case{"EscDuringTransfer", {"PLAN"}, "\r", {"no-cts"}, 5 * SECOND},
        Case{"MissingFile", {"PHONE", "NONE"}, "\r", {}},
        // Ctrl-C is ignored, at a prompt and mid-transfer; a
        // disk error is answered Fail: the transfer fails, no
        // closing 1Ah, exit 3, the port put back.
        Case{.name = "CtrlCAtPrompt", .files = {"PLAN"}, .keys = "\x03\r", .exitCode = 0},
        Case{.name = "CtrlCDuringTransfer",
             .files = {"PHONE"},
             .keys = "\r",
             .escAt = SECOND / 2,
             .lateKey = Keyboard::CTRL_C,
             .exitCode = 0},
        Case{.name = "DiskErrorInAnUpload",
             .files = {"GAME"},
             .keys = "\r",
             .diskFault = DiskFault{"ONE.BIN", 0},
             .exitCode = 3},
        Case{.name = "DiskErrorMidStream",
             .files = {"PHONE"},
             .keys = "\r",
             .diskFault = DiskFault{"PHONE.QDK", 1024},
             .exitCode = 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
