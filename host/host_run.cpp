#include "host/host_run.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "host/console_encoding.h"
#include "host/key_sources.h"
#include "host/line_wiring.h"
#include "host/options.h"
#include "host/stop_signals.h"
#include "host/terminal.h"
#include "lines/real_time_pacer.h"
#include "platform/emulated/binding.h"
#include "transfer/program.h"

namespace {

constexpr int EXIT_BAD_OPTION = 2;
constexpr int EXIT_LINE_FAILED = 1;  // as the program's own "port cannot be opened"
constexpr int SIGNAL_EXIT_BASE = 128;
constexpr const char* PROGRAM_NAME = "HAKOBU";
// After the program has ended, the far end still has what was on the cable
// (the last character shifting out, the organiser's input) to take in.
constexpr Nanos LINE_SETTLE_TIME = NANOS_PER_SECOND;

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void HostMessage(const std::string& text) { WriteAll(STDERR_FILENO, "hakobu: " + text + "\n"); }

int BadUsage(const std::string& error) {
    HostMessage(error);
    WriteAll(STDERR_FILENO, HostUsage());
    return EXIT_BAD_OPTION;
}

// The file names as the program sees them: Shift-JIS, as DOS would.
bool DosArguments(const std::vector<std::string>& files, std::vector<std::string>& names, std::string& error) {
    names.assign(1, PROGRAM_NAME);
    for (const std::string& file : files) {
        const auto sjis = Utf8ToSjis(file);
        if (!sjis) {
            error = "'" + file + "' has characters that a DOS name in Shift-JIS cannot hold";
            return false;
        }
        names.push_back(*sjis);
    }
    return true;
}

std::unique_ptr<KeySource> MakeKeySource(const HostOptions& options, const RawTerminal& terminal) {
    if (options.answerYes) return std::make_unique<AnswerYesKeySource>();
    return std::make_unique<DescriptorKeySource>(STDIN_FILENO, terminal.Active());
}

// Runs the program to its end and returns its exit code.
int RunProgram(std::vector<std::string>& names, RawTerminal& terminal) {
    std::vector<char*> argv;
    for (std::string& name : names) argv.push_back(name.data());
    argv.push_back(nullptr);
    try {
        return ProgramStart(static_cast<int>(names.size()), argv.data());
    } catch (const ProgramExit& exit) {
        return exit.code;
    } catch (const HostStopped& stopped) {
        terminal.Restore();
        HostMessage(std::string("stopped by ") + ::strsignal(stopped.signal));
        return SIGNAL_EXIT_BASE + stopped.signal;
    }
}

// In real time, the pacer's sleeps also end for a key or a stop signal
// while this is in place.
class WatchedKeys {
public:
    WatchedKeys(RealTimePacer* pacer, KeySource& keys) : pacer_(pacer), keys_(dynamic_cast<RealTimeEndpoint*>(&keys)) {
        if (pacer_ == nullptr) return;
        pacer_->Add(stopWake_);
        if (keys_ != nullptr) pacer_->Add(*keys_);
    }
    ~WatchedKeys() {
        if (pacer_ == nullptr) return;
        pacer_->Remove(stopWake_);
        if (keys_ != nullptr) pacer_->Remove(*keys_);
    }
    WatchedKeys(const WatchedKeys&) = delete;
    WatchedKeys& operator=(const WatchedKeys&) = delete;

private:
    RealTimePacer* pacer_;
    RealTimeEndpoint* keys_;
    StopWake stopWake_;
};

int RunMachine(const HostOptions& options, std::vector<std::string>& names) {
    MachineConfig config;
    config.kind = options.machine;
    Machine machine(config);
    std::string error;
    const std::unique_ptr<WiredLine> line = WireLine(machine, options, error);
    if (!line) {
        HostMessage(error);
        return EXIT_LINE_FAILED;
    }
    const bool utf8 = ResolveConsoleEncoding(options.encoding) == ConsoleEncoding::Utf8;
    SjisStreamDecoder decoder;
    machine.GetDos().onStdout = [&](const char* bytes, size_t length) {
        WriteAll(STDOUT_FILENO, utf8 ? decoder.Decode(bytes, length) : std::string(bytes, length));
    };
    RawTerminal terminal(options.answerYes ? -1 : STDIN_FILENO);
    const std::unique_ptr<KeySource> keys = MakeKeySource(options, terminal);
    machine.GetKeyboard().SetSource(keys.get());
    BindMachine(&machine);
    InstallStopHandlers();
    int code = 0;
    {
        const WatchedKeys watched(line->Pacer(), *keys);
        code = RunProgram(names, terminal);
    }
    machine.GetClock().Advance(LINE_SETTLE_TIME);
    RemoveStopHandlers();
    terminal.Restore();
    if (utf8) WriteAll(STDOUT_FILENO, decoder.Finish());
    machine.GetKeyboard().SetSource(nullptr);
    BindMachine(nullptr);
    return code;
}

}  // namespace

int HostMain(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(argc, argv, options, error)) return BadUsage(error);
    if (options.help) {
        WriteAll(STDOUT_FILENO, HostUsage());
        return 0;
    }
    if (options.version) {
        WriteAll(STDOUT_FILENO, std::string(HAKOBU_VERSION) + "\n");
        return 0;
    }
    std::vector<std::string> names;
    if (!DosArguments(options.files, names, error)) return BadUsage(error);
    return RunMachine(options, names);
}
