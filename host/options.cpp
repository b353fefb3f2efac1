#include "host/options.h"

#include <unistd.h>

#include <cstring>
#include <functional>

#include "emulator/processor.h"
#include "host/command_line.h"
#include "host/host_streams.h"
#include "host/line_kinds_help.h"
#include "host/real_line.h"
#include "host/shown_text.h"
#include "lines/line_kinds.h"

namespace {

using Setter = std::function<bool(const std::string& value, HostOptions& options, std::string& error)>;

struct OptionSpec {
    const char* name;  // without the leading "--"
    bool takesValue;
    char shortName;
    const char* valueHint;  // for the help text
    const char* help;
    Setter set;
};

bool Bad(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool SetMachine(const std::string& value, HostOptions& options, std::string& error) {
    if (value == "at") options.machine = MachineKind::At;
    else if (value == "pc98") options.machine = MachineKind::Pc98;
    else return Bad(error, "--machine takes at or pc98, not " + Quoted(value));
    return true;
}

bool SetLine(const std::string& value, HostOptions& options, std::string& error) {
    if (value != "organiser" && !IsRealLineSpec(value))
        return Bad(error, "--line takes organiser|" + LineKindForms(false) + ", not " + Quoted(value));
    std::string problem;
    if (IsRealLineSpec(value) && !CheckRealLineSpec(value, problem)) return Bad(error, "--line: " + problem);
    options.line = value;
    return true;
}

bool SetEncoding(const std::string& value, HostOptions& options, std::string& error) {
    if (value == "auto") options.encoding = ConsoleEncoding::Auto;
    else if (value == "sjis") options.encoding = ConsoleEncoding::Sjis;
    else if (value == "utf-8") options.encoding = ConsoleEncoding::Utf8;
    else return Bad(error, "--encoding takes auto, sjis or utf-8, not " + Quoted(value));
    return true;
}

bool SetNonEmpty(std::string HostOptions::*field, const char* option, const std::string& value, HostOptions& options,
                 std::string& error) {
    if (value.empty()) return Bad(error, std::string(option) + " needs a value");
    options.*field = value;
    return true;
}

template <bool HostOptions::*field>
bool Flag(const std::string&, HostOptions& options, std::string&) {
    options.*field = true;
    return true;
}

constexpr double GIVE_UP_LEAST = 0.001;
constexpr double GIVE_UP_MOST = 999999;

bool SetGiveUp(const std::string& value, HostOptions& options, std::string& error) {
    if (value == "never") {
        options.giveUp = 0;
        return true;
    }
    options.giveUp = ParseSeconds(value, GIVE_UP_LEAST, GIVE_UP_MOST);
    if (!options.giveUp)
        return Bad(error, "--give-up takes a number of seconds from 0.001 to 999999, or never, not " + Quoted(value));
    return true;
}

bool SetFault(const std::string& value, HostOptions& options, std::string& error) {
    options.organiserFaultGiven = true;
    std::string problem;
    if (!ParseOrganiserFaults(value, options.faults, problem)) return Bad(error, "--organiser-fault: " + problem);
    return true;
}

constexpr size_t DISK_FAULT_MAX_DIGITS = 9;

// FILE[:BYTES]; a colon with anything but digits after it is part of FILE.
bool SetDiskFault(const std::string& value, HostOptions& options, std::string& error) {
    DiskFault fault{value, 0};
    const size_t colon = value.rfind(':');
    const std::string digits = colon == std::string::npos ? "" : value.substr(colon + 1);
    if (!digits.empty() && digits.size() <= DISK_FAULT_MAX_DIGITS &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
        fault.path = value.substr(0, colon);
        fault.from = static_cast<uint32_t>(std::stoul(digits));
    }
    if (fault.path.empty()) return Bad(error, "--disk-fault needs a FILE");
    options.diskFault = fault;
    return true;
}

const std::string LINE_HINT = "organiser|LINE";

const std::vector<OptionSpec>& Options() {
    static const std::vector<OptionSpec> table = {
        {"machine", true, 0, "at|pc98", "the emulated machine: an IBM PC/AT compatible (default) or a NEC PC-98",
         SetMachine},
        {"line", true, 0, LINE_HINT.c_str(),
         "what COM1's cable plugs into: the built-in virtual organiser (default) or a real line (below; loopback "
         "when HOST is left out), which runs in real time",
         SetLine},
        {"encoding", true, 0, "auto|sjis|utf-8",
         "console output: UTF-8 or the program's Shift-JIS bytes; auto (default) gives Shift-JIS only under a "
         "Shift-JIS locale",
         SetEncoding},
        {"yes", false, 0, "", "answer RET at every prompt, for unattended runs", Flag<&HostOptions::answerYes>},
        {"quiet", false, 0, "",
         "no first line, status line, summary or warnings on stderr (the first line and the status line only "
         "show when stderr is a terminal, the summary elsewhere only when a file was not sent)",
         Flag<&HostOptions::quiet>},
        {"give-up", true, 0, "SECONDS|never",
         "press ESC for the user after SECONDS of quiet on the line while the program waits; the default is 90 "
         "when no key can come (--yes, or stdin not a terminal), else never",
         SetGiveUp},
        {"organiser-dir", true, 0, "DIR", "the virtual organiser writes what it receives into DIR (created if missing)",
         [](const std::string& v, HostOptions& o, std::string& e) {
             return SetNonEmpty(&HostOptions::organiserDir, "--organiser-dir", v, o, e);
         }},
        {"capture", true, 0, "FILE",
         "write every byte and modem-line change on COM1's cable to FILE, with its virtual time (hakobu-capture reads "
         "it)",
         [](const std::string& v, HostOptions& o, std::string& e) {
             return SetNonEmpty(&HostOptions::captureFile, "--capture", v, o, e);
         }},
        {"trace-ports", true, 0, "FILE",
         "write every port access the program makes (virtual time, in or out, port, value) and every "
         "interrupt it takes to FILE, one line each",
         [](const std::string& v, HostOptions& o, std::string& e) {
             return SetNonEmpty(&HostOptions::portTraceFile, "--trace-ports", v, o, e);
         }},
        {"run", true, 0, "PROGRAM",
         "run the DOS program PROGRAM (a .COM file) on the emulated machine's processor instead of the "
         "built-in program, with the FILEs as its command line; a bare name the current folder lacks is "
         "looked for where make install put HAKOBU.COM (share/hakobu)",
         [](const std::string& v, HostOptions& o, std::string& e) {
             return SetNonEmpty(&HostOptions::runProgram, "--run", v, o, e);
         }},
        {"organiser-fault", true, 0, "FAULT", "make the virtual organiser misbehave (repeatable; FAULT below)",
         SetFault},
        {"disk-fault", true, 0, "FILE[:BYTES]",
         "DOS finds a bad sector in FILE from byte BYTES on (0 by default): a read reaching it is a critical "
         "error, the program's INT 24h handler is asked (Fail makes the read return an error)",
         SetDiskFault},
        {"check", false, 0, "",
         "send nothing and open no line: show the program's verdict on each FILE, its header, data bytes "
         "and time at 9600 bit/s (an add-in's text and files), with warnings",
         Flag<&HostOptions::check>},
        {"help", false, 'h', "", "show this help and exit (also -h)", Flag<&HostOptions::help>},
        {"version", false, 0, "", "show the version and exit", Flag<&HostOptions::version>},
    };
    return table;
}

// The built-in organiser's options mean nothing on a real line: refused
// rather than ignored (and before --organiser-dir creates its folder).
bool CheckOrganiserOptions(const HostOptions& options, std::string& error) {
    if (!IsRealLineSpec(options.line)) return true;
    const char* given = !options.organiserDir.empty() ? "--organiser-dir"
                        : options.organiserFaultGiven ? "--organiser-fault"
                                                      : nullptr;
    if (given == nullptr) return true;
    return Bad(error, std::string(given) + " is for the built-in organiser, not --line=" + options.line +
                          " (hakobu-organiser takes --dir and --organiser-fault)");
}

}  // namespace

bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    const std::vector<OptionSpec>& specs = Options();
    std::vector<CommandOption> names;
    for (const OptionSpec& spec : specs) names.push_back({spec.name, spec.takesValue, spec.shortName});
    const auto take = [&](size_t index, const std::string& value, std::string& problem) {
        return specs[index].set(value, options, problem);
    };
    return ParseCommandLine(argc, argv, names, take, options.files, error) && CheckOrganiserOptions(options, error);
}

Nanos GiveUpTime(const HostOptions& options) {
    const bool noKeyCanCome = options.answerYes || !IsTerminal(STDIN_FILENO);
    return options.giveUp.value_or(noKeyCanCome ? GIVE_UP_DEFAULT : 0);
}

std::string HostUsage() {
    const bool runs = ProcessorBuiltIn();
    std::string text =
        "usage: hakobu [options] [--] FILE...\n"
        "Sends transfer files (.QDK) to the organiser on COM1 of an emulated PC.\n"
        "A FILE without a dot gets \".QDK\"; the last FILE is offered first.\n"
        "At each prompt: RET sends, S skips, ESC stops. ESC also aborts a transfer.\n"
        "\n"
        "options (--NAME=VALUE or --NAME VALUE):\n";
    for (const OptionSpec& spec : Options()) {
        if (std::string(spec.name) == "run" && !runs) continue;
        std::string left = std::string("  --") + spec.name;
        if (spec.takesValue) left += std::string("=") + spec.valueHint;
        text += HelpRow(left, spec.help);
    }
    text += "\nreal lines (LINE):\n" + LineKindsHelp(false);
    text += std::string("\n") + ORGANISER_FAULTS_HELP + "\nexit status:\n";
    text += HelpRow("  0", "every file offered was sent or skipped, or the run was stopped at a prompt");
    text += HelpRow("  1", "no file, a missing or invalid file, or a port or --line that cannot be opened");
    text += HelpRow("  2", "a bad option");
    text += HelpRow("  3", "a transfer failed or was aborted; the later files are not offered");
    if (runs) text += HelpRow("  4", "the --run program faulted on the processor");
    text += HelpRow("  128+N", "ended by signal N");
    return text;
}
