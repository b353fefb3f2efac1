#include "host/organiser/organiser_options.h"

#include <cstdlib>

namespace {

bool Bad(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool SetLine(const std::string& value, OrganiserOptions& o, std::string& error) {
    if (value == "pty") {
        o.line = OrganiserLineKind::Pty;
        return true;
    }
    const size_t colon = value.find(':');
    const std::string kind = value.substr(0, colon);
    if (colon == std::string::npos || (kind != "tcp" && kind != "listen"))
        return Bad(error, "--line takes pty, tcp:HOST:PORT or listen:HOST:PORT, not '" + value + "'");
    o.line = kind == "tcp" ? OrganiserLineKind::Connect : OrganiserLineKind::Listen;
    std::string problem;
    if (!ParseHostPort(value.substr(colon + 1), o.line == OrganiserLineKind::Listen, o.address, problem))
        return Bad(error, "--line: " + problem);
    return true;
}

bool SetCount(const std::string& value, OrganiserOptions& o, std::string& error) {
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::strtoul(value.c_str(), nullptr, 10) == 0)
        return Bad(error, "--count takes a number of transfers from 1, not '" + value + "'");
    o.count = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    return true;
}

bool SetState(const std::string& value, OrganiserOptions& o, std::string& error) {
    if (value == "auto") o.state = OrganiserState::Auto;
    else if (value == "receive") o.state = OrganiserState::Receive;
    else if (value == "link") o.state = OrganiserState::Link;
    else return Bad(error, "--state takes receive, link or auto, not '" + value + "'");
    return true;
}

// A number of seconds, whole or with a fraction, from a millisecond to a day.
bool SetRelease(const std::string& value, OrganiserOptions& o, std::string& error) {
    char* end = nullptr;
    const double seconds = value.empty() || value.find_first_not_of("0123456789.") != std::string::npos
                               ? -1
                               : std::strtod(value.c_str(), &end);
    if (end == nullptr || *end != '\0' || seconds < 0.001 || seconds > 86400)
        return Bad(error, "--release takes a number of seconds from 0.001 to 86400, not '" + value + "'");
    o.releaseTime = static_cast<Nanos>(seconds * NANOS_PER_SECOND);
    return true;
}

bool ParseOne(const std::string& name, const std::string& value, OrganiserOptions& o, std::string& error) {
    if (name == "line") return SetLine(value, o, error);
    if (name == "state") return SetState(value, o, error);
    if (name == "count") return SetCount(value, o, error);
    if (name == "release") return SetRelease(value, o, error);
    if (name == "dir") {
        o.dir = value;
        return !value.empty() || Bad(error, "--dir needs a folder");
    }
    if (name == "organiser-fault") {
        std::string problem;
        return ParseOrganiserFaults(value, o.faults, problem) || Bad(error, "--organiser-fault: " + problem);
    }
    return Bad(error, "unknown option '--" + name + "'");
}

}  // namespace

bool ParseOrganiserOptions(int argc, char** argv, OrganiserOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (arg == "--version") {
            options.version = true;
            return true;
        }
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) != 0 || equals == std::string::npos)
            return Bad(error, "unknown argument '" + arg + "' (options are --NAME=VALUE)");
        if (!ParseOne(arg.substr(2, equals - 2), arg.substr(equals + 1), options, error)) return false;
    }
    if (options.dir.empty()) return Bad(error, "--dir=DIR is needed: where the organiser keeps what it receives");
    return true;
}

std::string OrganiserUsage() {
    return "usage: hakobu-organiser --dir=DIR [--line=pty|tcp:HOST:PORT|listen:HOST:PORT] [--count=N]\n"
           "                        [--state=auto|receive|link] [--release=SECONDS] [--organiser-fault=FAULT]...\n"
           "Plays the organiser at the far end of a real line, in real time, and keeps\n"
           "what it receives in DIR (created if missing).\n"
           "\n"
           "  --line=pty               a new pseudo-terminal (default); its path is printed\n"
           "  --line=tcp:HOST:PORT     connect to a peer\n"
           "  --line=listen:HOST:PORT  wait for peers on exactly that address (loopback\n"
           "                           when HOST is left out; port 0 picks a free one);\n"
           "                           the address is printed\n"
           "  --count=N                end after N transfers (a data stream or an add-in)\n"
           "  --state=receive|link     the state the organiser is put in: receive takes\n"
           "                           every transfer as a data stream, link as packets;\n"
           "                           auto (default) tells them apart by their first bytes\n"
           "  --release=SECONDS        end a transfer left unfinished after SECONDS of quiet\n"
           "                           on the line while CTS is on (default 5: the PC's\n"
           "                           longest wait between two bytes, 2 s, and 3 more)\n"
           "  --organiser-fault=FAULT  misbehave as the built-in organiser does (repeatable)\n"
           "  --help, -h, --version    show this help or the version and exit\n"
           "\n" +
           std::string(ORGANISER_FAULTS_HELP) +
           "\n"
           "The first line on stdout is what to give hakobu: --line=/dev/pts/N or\n"
           "--line=tcp:HOST:PORT. Each stream or file it keeps, refuses or loses, and\n"
           "the end of each add-in run, is logged on stderr in one line: kind, name,\n"
           "bytes, result; a summary of the transfers comes last.\n"
           "The organiser's cancel key, which ends the transfer under way (a stream is\n"
           "kept as incomplete, an upload is thrown away): any key at its terminal\n"
           "(when it runs in the foreground), or SIGUSR1.\n"
           "SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE ends it cleanly (exit status 0).\n";
}
