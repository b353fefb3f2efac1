// hakobu-capture FILE: a capture of COM1's cable (hakobu --capture) read as
// the protocol, with a diagnosis at the end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/capture/capture_report.h"
#include "host/options.h"
#include "lines/capture_records.h"

namespace {

constexpr const char* USAGE =
    "usage: hakobu-capture FILE\n"
    "Reads a capture written by hakobu --capture=FILE (\"-\" reads stdin) and shows\n"
    "the modem lines, the data stream, the packets and handshakes by name, quiet\n"
    "spells, and at the end one line: \"diagnosis: ...\".\n"
    "exit status: 0 when the capture was read, 1 when it cannot be read, is no capture\n"
    "or what it prints cannot be written, 2 for a bad argument.\n";

// Hands back the failure status, so main can print the message and leave in one statement.
int Fail(const std::string& text) {
    std::fprintf(stderr, "hakobu-capture: %s\n", text.c_str());
    return 1;
}

// The text of the capture named (stdin for "-"); false with a message.
bool ReadCapture(const char* name, std::string& text, std::string& error) {
    std::ostringstream bytes;
    if (std::strcmp(name, "-") == 0) {
        bytes << std::cin.rdbuf();
    } else {
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            error = std::string("cannot read ") + name + ": " + std::strerror(errno);
            return false;
        }
        // Opening can succeed on something that cannot be read, such as a directory on Linux. The
        // peek forces a first read, so that failure shows in bad() here. An empty file only
        // reaches its end: it passes with an empty text, and main then refuses it as holding no
        // record.
        in.peek();
        if (in.bad()) {
            error = std::string("cannot read ") + name + ": " + std::strerror(errno);
            return false;
        }
        bytes << in.rdbuf();
    }
    text = bytes.str();
    return true;
}

// Writes text to stdout, checked: 0, or 1 and a message.
int Print(const std::string& text, const char* what) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail("cannot write " + std::string(what) + ": " + std::strerror(errno));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return Print(USAGE, "the help");
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return Print(std::string("hakobu-capture, part of ") + HAKOBU_VERSION + "\n", "the version");
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fprintf(stderr, "hakobu-capture: give one capture FILE; try 'hakobu-capture --help'\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!ReadCapture(argv[1], text, error)) return Fail(error);
    // A capture starts with the PC's lines: a text without one record is none.
    if (ParseCapture(text).records.empty())
        return Fail(std::string(argv[1]) + " is not a capture (it holds no record)");
    return Print(CaptureReport(text), "the report");
}
