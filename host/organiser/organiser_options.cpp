#include "host/organiser/organiser_options.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/line_kinds_help.h"
#include "host/shown_text.h"

namespace {

bool Bad(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool SetLine(const std::string& value, OrganiserOptions& o, std::string& error) {
    const LineKind* kind = FindLineKind(value, true);
    if (kind == nullptr) return Bad(error, "--line takes " + LineKindForms(true) + ", not " + Quoted(value));
    o.line = kind->opening == LineOpening::Pty ? nullptr : kind;
    std::string problem;
    if (o.line != nullptr && !ParseLineAddress(*kind, value, o.address, problem))
        return Bad(error, "--line: " + problem);
    return true;
}

bool SetCount(const std::string& value, OrganiserOptions& o, std::string& error) {
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::strtoul(value.c_str(), nullptr, 10) == 0)
        return Bad(error, "--count takes a number of transfers from 1, not " + Quoted(value));
    o.count = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    return true;
}

bool SetState(const std::string& value, OrganiserOptions& o, std::string& error) {
    if (value == "auto") o.state = OrganiserState::Auto;
    else if (value == "receive") o.state = OrganiserState::Receive;
    else if (value == "link") o.state = OrganiserState::Link;
    else return Bad(error, "--state takes receive, link or auto, not " + Quoted(value));
    return true;
}

bool SetRelease(const std::string& value, OrganiserOptions& o, std::string& error) {
    const std::optional<Nanos> time = ParseSeconds(value, 0.001, 86400);
    if (!time) return Bad(error, "--release takes a number of seconds from 0.001 to 86400, not " + Quoted(value));
    o.releaseTime = *time;
    return true;
}

bool SetDir(const std::string& value, OrganiserOptions& o, std::string& error) {
    o.dir = value;
    return !value.empty() || Bad(error, "--dir needs a folder");
}

bool SetFaults(const std::string& value, OrganiserOptions& o, std::string& error) {
    std::string problem;
    return ParseOrganiserFaults(value, o.faults, problem) || Bad(error, "--organiser-fault: " + problem);
}

bool SetHelp(const std::string&, OrganiserOptions& o, std::string&) { return o.help = true; }
bool SetVersion(const std::string&, OrganiserOptions& o, std::string&) { return o.version = true; }

using Setter = bool (*)(const std::string& value, OrganiserOptions& o, std::string& error);

const std::pair<CommandOption, Setter> OPTIONS[] = {
    {{"line", true, 0}, SetLine},       {{"state", true, 0}, SetState},      {{"count", true, 0}, SetCount},
    {{"release", true, 0}, SetRelease}, {{"dir", true, 0}, SetDir},          {{"organiser-fault", true, 0}, SetFaults},
    {{"help", false, 'h'}, SetHelp},    {{"version", false, 0}, SetVersion},
};

}  // namespace

bool ParseOrganiserOptions(int argc, char** argv, OrganiserOptions& options, std::string& error) {
    std::vector<CommandOption> names;
    for (const auto& [name, set] : OPTIONS) names.push_back(name);
    const auto take = [&options](size_t index, const std::string& value, std::string& problem) {
        return OPTIONS[index].second(value, options, problem);
    };
    std::vector<std::string> operands;
    if (!ParseCommandLine(argc, argv, names, take, operands, error)) return false;
    if (options.help || options.version) return true;
    if (!operands.empty()) return Bad(error, "unknown argument '" + operands[0] + "' (it takes options alone)");
    if (options.dir.empty()) return Bad(error, "--dir=DIR is needed: where the organiser keeps what it receives");
    return true;
}

std::string OrganiserUsage() {
    return "usage: hakobu-organiser --dir=DIR [--line=LINE] [--count=N]\n"
           "                        [--state=auto|receive|link] [--release=SECONDS]\n"
           "                        [--organiser-fault=FAULT]...\n"
           "Plays the organiser at the far end of a real line, in real time, and keeps\n"
           "what it receives in DIR (created if missing).\n"
           "\n"
           "  --line=LINE              the line (below); a listening one waits for peers\n"
           "                           on exactly that address (loopback when HOST is\n"
           "                           left out; port 0 picks a free one) and prints it\n"
           "  --count=N                end after N transfers (a data stream or an add-in)\n"
           "  --state=receive|link     the state the organiser is put in: receive takes\n"
           "                           every transfer as a data stream, link as packets;\n"
           "                           auto (default) tells them apart by their first bytes\n"
           "  --release=SECONDS        end a transfer left unfinished after SECONDS of quiet\n"
           "                           on the line while CTS is on (default 5: the PC's\n"
           "                           longest wait between two bytes, 2 s, and 3 more)\n"
           "  --organiser-fault=FAULT  misbehave as the built-in organiser does (repeatable)\n"
           "  --help, -h, --version    show this help or the version and exit\n"
           "\n"
           "lines (LINE):\n" +
           LineKindsHelp(true) + "\n" + std::string(ORGANISER_FAULTS_HELP) +
           "\n"
           "The first line on stdout is what to give hakobu: --line=/dev/pts/N,\n"
           "--line=tcp:HOST:PORT for listen:, or --line=listen:HOST:PORT for tcp:.\n"
           "Each stream or file it keeps, refuses or loses, and the end of each add-in\n"
           "run, is logged on stderr in one line: kind, name, bytes, result (a file's\n"
           "result names it inside DIR); a summary of the transfers comes last.\n"
           "The organiser's cancel key, which ends the transfer under way (a stream is\n"
           "kept as incomplete, an upload is thrown away): any key at its terminal\n"
           "(when it runs in the foreground), or SIGUSR1.\n"
           "SIGINT, SIGTERM, SIGHUP or any other signal that would end it ends it\n"
           "cleanly (exit status 0).\n";
}
