#include "host/host_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/com_program.h"
#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/host_files.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "emulator/port_trace.h"
#include "emulator/processor.h"
#include "host/check_files.h"
#include "host/command_line.h"
#include "host/console_encoding.h"
#include "host/files_first.h"
#include "host/give_up.h"
#include "host/host_console.h"
#include "host/host_streams.h"
#include "host/installed_programs.h"
#include "host/key_sources.h"
#include "host/line_watch.h"
#include "host/line_wiring.h"
#include "host/options.h"
#include "host/peer_wait.h"
#include "host/real_line.h"
#include "host/shown_text.h"
#include "host/stop_signals.h"
#include "host/terminal.h"
#include "host/transfer_hold.h"
#include "host/transfer_progress.h"
#include "lines/line_report.h"
#include "lines/real_time_pacer.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "transfer/program.h"

namespace {

constexpr int EXIT_BAD_OPTION = 2;
constexpr int EXIT_LINE_FAILED = 1;    // as the program's own "port cannot be opened"
constexpr int EXIT_WRITE_FAILED = 1;   // the capture, the trace or stdout could not be written
constexpr int EXIT_PROGRAM_FAULT = 4;  // the --run program faulted on the processor
constexpr int EXIT_NO_CONVERTER = 1;   // as a file the program cannot find
// As a failed transfer: the far end lacks bytes sent, or the line is gone.
constexpr int EXIT_TRANSFER_FAILED = 3;
constexpr const char* PROGRAM_NAME = "HAKOBU";
// After the program has ended, the far end still has what was on the cable
// (the last character shifting out, the organiser's input) to take in.
constexpr Nanos LINE_SETTLE_TIME = NANOS_PER_SECOND;

// A failed transfer that ended with CTS off this long is said to have
// waited on it, with what to check.
constexpr Nanos CTS_HINT_AFTER = 10 * NANOS_PER_SECOND;

std::string CtsHint(Nanos off) {
    return "CTS was off for the last " + std::to_string(off / NANOS_PER_SECOND) +
           " s, so the organiser took nothing more: check that it is in its receive state (PC link for an "
           "add-in) and that the cable carries CTS";
}

// One line, so the error is not buried under the help.
int BadUsage(const std::string& error) {
    HostMessage(error + "; try 'hakobu --help'");
    return EXIT_BAD_OPTION;
}

// The file names as the program sees them: Shift-JIS, as DOS would.
bool DosArguments(const std::vector<std::string>& files, std::vector<std::string>& names, std::string& error) {
    names.assign(1, PROGRAM_NAME);
    for (const std::string& file : files) {
        const auto sjis = Utf8ToSjis(file);
        if (!sjis) {
            error = Quoted(file) + " has characters that a DOS name in Shift-JIS cannot hold";
            return false;
        }
        names.push_back(*sjis);
    }
    return true;
}

// Where the keyboard's keys come from for one run, with --give-up's way out
// of every wait when no key can come.
class RunKeys {
public:
    RunKeys(const HostOptions& options, const RawTerminal& terminal, const Clock& clock, const LineWatch& line,
            HostConsole& console)
        : terminal_(STDIN_FILENO, terminal.Active()),
          yes_(terminal.Active() ? &terminal_ : nullptr),
          readsStdin_(!options.answerYes || terminal.Active()) {
        source_ = options.answerYes ? static_cast<KeySource*>(&yes_) : &terminal_;
        const Nanos giveUp = GiveUpTime(options);
        if (giveUp > 0) AddGiveUp(giveUp, clock, line, console);
        gone_.emplace(*source_);
        source_ = &*gone_;
    }
    KeySource* Source() const { return source_; }
    void LineGone() { gone_->Gone(); }
    // Why a prompt was just answered with ESC, or "" for one typed.
    std::string StopReason(const Keyboard& keyboard) const {
        if (gone_->Pressed()) return "the line is gone";
        if (gaveUpAtPrompt_) return "no key came for " + giveUpText_;
        if (keyboard.Ended()) return "the input ran out";
        return "";
    }
    // The program took the ESC a gone line pressed.
    bool StoppedByGoneLine() const { return gone_->Pressed(); }
    // The descriptor the keys come from, when they are read from one.
    RealTimeEndpoint* Watched() { return readsStdin_ ? &terminal_ : nullptr; }

private:
    void AddGiveUp(Nanos giveUp, const Clock& clock, const LineWatch& line, HostConsole& console) {
        const std::string seconds = SecondsText(giveUp);
        giveUpText_ = seconds + " s, --give-up=" + seconds;
        const std::string pressing = seconds + " s; pressing ESC for you (--give-up=" + seconds + ")";
        terminal_.SetWaitLimit(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(giveUp)),
                               [this, &console, pressing] {
                                   gaveUpAtPrompt_ = true;
                                   console.Message("no key at the prompt for " + pressing);
                               });
        giveUp_ = std::make_unique<GiveUpKeySource>(*source_, clock, line, giveUp, [&console, pressing] {
            console.Message("nothing on the line for " + pressing);
        });
        source_ = giveUp_.get();
    }

    DescriptorKeySource terminal_;
    AnswerYesKeySource yes_;
    bool readsStdin_;
    std::unique_ptr<GiveUpKeySource> giveUp_;
    std::optional<LineGoneKeySource> gone_;
    KeySource* source_;
    bool gaveUpAtPrompt_ = false;
    std::string giveUpText_;
};

// Where the run sends, as its first line and its summary say.
std::string Target(const HostOptions& options) {
    if (!IsRealLineSpec(options.line)) return "to the built-in virtual organiser (no --line)";
    return "on " + options.line;
}

// The status line (when stderr is a terminal and --quiet is not given) and
// the run's summary: the program's DOS calls are followed, and its looks at
// the keyboard give the ticks.
class ShownProgress {
public:
    ShownProgress(const HostOptions& options, Machine& machine, const LineWatch& line, HostConsole& console,
                  RunKeys& keys)
        : source_(keys.Source()) {
        const bool terminal = IsTerminal(STDERR_FILENO);
        ProgressSettings settings;
        settings.fileCount = options.files.size();
        settings.statusLine = terminal && !options.quiet;
        settings.summary = !options.quiet;
        settings.atTerminal = terminal;
        settings.target = Target(options);
        const Keyboard& keyboard = machine.GetKeyboard();
        settings.stopReason = [&keys, &keyboard] { return keys.StopReason(keyboard); };
        progress_.emplace(line, console, std::move(settings));
        if (!terminal || options.quiet) return;
        ticking_.emplace(*keys.Source(), *progress_);
        source_ = &*ticking_;
    }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;

    KeySource* Source() const { return source_; }
    // What follows the program's DOS calls.
    DosWatcher* Watcher() { return &*progress_; }
    void ProgramWrote(const char* bytes, size_t length) { progress_->ProgramWrote(bytes, length); }
    void Finish(int code) {
        if (code < SIGNAL_EXIT_BASE) progress_->Finish(code);
    }

private:
    std::optional<TransferProgress> progress_;
    std::optional<TickingKeySource> ticking_;
    KeySource* source_;
};

// A DOS program for --run: its image and its command tail.
struct DosProgram {
    std::vector<uint8_t> image;
    std::string tail;
};

bool LoadDosProgram(const std::string& path, const std::vector<std::string>& names, DosProgram& program,
                    std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "--run: " + Quoted(path) + " is not a file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "--run: cannot open " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // One byte past the largest image tells one too large.
    program.image.resize(COM_IMAGE_LIMIT + 1);
    file.read(reinterpret_cast<char*>(program.image.data()), static_cast<std::streamsize>(program.image.size()));
    program.image.resize(static_cast<size_t>(file.gcount()));
    if (program.image.size() > COM_IMAGE_LIMIT) {
        error = "--run: " + Quoted(path) + " is too large for a .COM program";
        return false;
    }
    const std::vector<std::string> args(names.begin() + 1, names.end());
    if (const auto problem = ComTailProblem(args)) {
        error = "--run: " + *problem;
        return false;
    }
    ComCommandTail(args, program.tail);
    return true;
}

int StartProgram(std::vector<std::string>& names, Machine& machine, const DosProgram* dosProgram) {
    if (dosProgram != nullptr) return RunComProgram(machine, dosProgram->image, dosProgram->tail);
    std::vector<char*> argv;
    for (std::string& name : names) argv.push_back(name.data());
    argv.push_back(nullptr);
    InstallDosHandlers();  // as the DOS build's start-up does
    return ProgramStart(static_cast<int>(names.size()), argv.data());
}

// The end of a run stopped by a signal: the terminal put back, the status
// line taken away for good, the usual message, 128 + N.
int Stopped(int signal, RawTerminal& terminal, HostConsole& console) {
    terminal.Restore();
    console.ClearStatus();
    console.Message("stopped by " + StopName(signal));
    return SIGNAL_EXIT_BASE + signal;
}

// A file or stream of the run's that could not be written all is said; it
// fails a run that had otherwise succeeded.
int Written(int code, int error, const std::string& what, HostConsole& console) {
    if (error == 0) return code;
    console.Message(IncompleteWrite(what, error));
    return code == 0 ? EXIT_WRITE_FAILED : code;
}

// Runs the program (the built-in one, or a DOS program on the processor)
// to its end and returns its exit code.
int RunProgram(std::vector<std::string>& names, Machine& machine, const DosProgram* dosProgram, RawTerminal& terminal,
               HostConsole& console) {
    try {
        return StartProgram(names, machine, dosProgram);
    } catch (const std::runtime_error& fault) {
        terminal.Restore();
        console.Message(std::string("--run: ") + fault.what());
        return EXIT_PROGRAM_FAULT;
    } catch (const ProgramExit& exit) {
        return exit.code;
    } catch (const HostStopped& stopped) {
        return Stopped(stopped.signal, terminal, console);
    } catch (const ProcessorStopped&) {
        return Stopped(StopSignal(), terminal, console);
    }
}

// In real time, the pacer's sleeps also end for a key or a stop signal
// while this is in place.
class WatchedKeys {
public:
    WatchedKeys(RealTimePacer* pacer, RealTimeEndpoint* keys) : pacer_(pacer), keys_(keys) {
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

// While the run is on, what a real line says goes through the console, and
// a line that is gone presses ESC for the user (as soon as there are keys to
// press it in, for one gone while it was being opened).
class LineReports {
public:
    explicit LineReports(HostConsole& console) {
        SetLineReportSinks({[&console](const std::string& text) { console.Message(text); },
                            [this, &console](const std::string& text) {
                                console.Message(text + "; the transfer is stopped");
                                gone_ = true;
                                if (keys_ != nullptr) keys_->LineGone();
                            }});
    }
    ~LineReports() { SetLineReportSinks({}); }
    LineReports(const LineReports&) = delete;
    LineReports& operator=(const LineReports&) = delete;

    bool Gone() const { return gone_; }
    void PressIn(RunKeys& keys) {
        keys_ = &keys;
        if (gone_) keys.LineGone();
    }

private:
    RunKeys* keys_ = nullptr;
    bool gone_ = false;
};

// Wires the line (its waits with the program's way out), runs the program on
// it and takes the line away again, all while the stop handlers are in place.
int RunWired(const HostOptions& options, std::vector<std::string>& names, Machine& machine, LineWatch& watch,
             const DosProgram* dosProgram, RawTerminal& terminal, HostConsole& console) {
    PeerWait wait(options, terminal.Active());
    LineReports reports(console);
    std::string error;
    std::unique_ptr<WiredLine> line = WireLine(machine, options, watch, error, std::ref(wait));
    if (!line) {
        const int code = wait.Abandoned().value_or(EXIT_LINE_FAILED);
        if (code >= SIGNAL_EXIT_BASE) return Stopped(code - SIGNAL_EXIT_BASE, terminal, console);
        console.Message(error);
        return code;
    }
    line->onLoss = [&console](const std::string& text) { console.Message(text); };
    RunKeys keys(options, terminal, machine.GetClock(), watch, console);
    reports.PressIn(keys);
    if (IsTerminal(STDERR_FILENO) && !options.quiet) console.Message(Target(options));
    ShownProgress progress(options, machine, watch, console, keys);
    TransferHold hold(machine.GetDos(), *progress.Source(), line->Pacer() != nullptr, progress.Watcher());
    machine.GetDos().onStdout = [&](const char* bytes, size_t length) {
        console.Program(bytes, length);
        progress.ProgramWrote(bytes, length);
    };
    machine.GetKeyboard().SetSource(&hold);
    if (options.diskFault) machine.GetDos().SetDiskFault(*options.diskFault);
    BindMachine(&machine);
    int code = 0;
    {
        const WatchedKeys watched(line->Pacer(), keys.Watched());
        code = RunProgram(names, machine, dosProgram, terminal, console);
    }
    // A run a signal ended, or whose line is gone, does not wait for the
    // line; one stopped at a prompt by a gone line has failed.
    if (code < SIGNAL_EXIT_BASE && !reports.Gone() && !line->Drain() && code == 0) code = EXIT_TRANSFER_FAILED;
    if (code == 0 && keys.StoppedByGoneLine()) code = EXIT_TRANSFER_FAILED;
    if (code == EXIT_TRANSFER_FAILED && watch.CtsOffFor() >= CTS_HINT_AFTER)
        console.Message(CtsHint(watch.CtsOffFor()));
    machine.GetClock().Advance(LINE_SETTLE_TIME);
    // What the built-in organiser could not keep was not delivered.
    if (line->StopOrganiser() && code == 0) code = EXIT_TRANSFER_FAILED;
    if (code < SIGNAL_EXIT_BASE) hold.End();
    progress.Finish(code);
    machine.GetKeyboard().SetSource(nullptr);
    BindMachine(nullptr);
    if (const auto failed = line->Close()) {
        console.Message(*failed);
        if (code == 0) code = EXIT_WRITE_FAILED;
    }
    return code;
}

int RunMachine(const HostOptions& options, std::vector<std::string>& names) {
    DosProgram dosProgram;
    std::string error;
    const bool runsDosProgram = !options.runProgram.empty();
    if (runsDosProgram && !LoadDosProgram(FindDosProgram(options.runProgram), names, dosProgram, error)) {
        return BadUsage(error);
    }
    HostConsole console(ResolveConsoleEncoding(options.encoding) == ConsoleEncoding::Utf8);
    if (const auto refused = RefusedBeforeOpening(options, names, console)) {
        console.Finish();
        return *refused;
    }
    if (!options.quiet) {
        for (const std::string& warning : TransferFileWarnings(options, names)) console.Message("warning: " + warning);
    }
    MachineConfig config;
    config.kind = options.machine;
    Machine machine(config);
    std::unique_ptr<PortTrace> trace;
    if (!options.portTraceFile.empty()) {
        trace = PortTrace::Open(options.portTraceFile, machine.Ports(), machine.GetClock(), error);
        if (!trace) {
            HostMessage(error);
            return EXIT_LINE_FAILED;
        }
    }
    LineWatch watch(machine.GetClock());
    RawTerminal terminal(STDIN_FILENO);
    InstallStopHandlers();
    SetStopAction(runsDosProgram ? &Processor::RequestStop : nullptr);
    int code = RunWired(options, names, machine, watch, runsDosProgram ? &dosProgram : nullptr, terminal, console);
    SetStopAction(nullptr);
    terminal.Restore();
    console.Finish();
    if (trace) code = Written(code, trace->Close(), "the port trace " + options.portTraceFile, console);
    if (!StoppedByClosedPipe()) code = Written(code, console.StdoutError(), "stdout", console);
    RemoveStopHandlers();
    return code;
}

}  // namespace

int HostMain(int argc, char** argv) {
    PrepareStandardStreams();
    std::setlocale(LC_CTYPE, "");
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(argc, argv, options, error)) return BadUsage(error);
    if (options.help || options.version) {
        const std::string text =
            options.help ? HostUsage()
                         : std::string(HAKOBU_VERSION) + "\nx86 core for --run: " + ProcessorCoreVersion() + "\n";
        if (WriteAll(STDOUT_FILENO, text)) return 0;
        HostMessage(IncompleteWrite("stdout", errno));
        return EXIT_WRITE_FAILED;
    }
    if (!options.runProgram.empty() && !ProcessorBuiltIn()) {
        return BadUsage("--run is not in this build of hakobu: it has no x86 processor to run a DOS program on");
    }
    if (!Cp932ConverterPresent()) {
        HostMessage(
            "this system has no converter between UTF-8 and Shift-JIS (CP932; glibc's gconv modules), "
            "which DOS names and the program's text need");
        return EXIT_NO_CONVERTER;
    }
    std::vector<std::string> names;
    if (!DosArguments(options.files, names, error)) return BadUsage(error);
    if (options.check)
        return options.files.empty() ? BadUsage("--check needs a FILE") : CheckTransferFiles(options, names);
    return RunMachine(options, names);
}
