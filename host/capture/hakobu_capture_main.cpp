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

namespace {

constexpr const char* USAGE =
    "usage: hakobu-capture FILE\n"
    "Reads a capture written by hakobu --capture=FILE (\"-\" reads stdin) and shows\n"
    "the modem lines, the data stream, the packets and handshakes by name, quiet\n"
    "spells, and at the end one line: \"diagnosis: ...\".\n"
    "exit status: 0 when the capture was read, 1 when it cannot be read, 2 for a bad argument.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("hakobu-capture, part of %s\n", HAKOBU_VERSION);
        return 0;
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fprintf(stderr, "hakobu-capture: give one capture FILE; try 'hakobu-capture --help'\n");
        return 2;
    }
    std::ostringstream text;
    if (std::strcmp(argv[1], "-") == 0) {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "hakobu-capture: cannot read %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
        text << in.rdbuf();
    }
    const std::string report = CaptureReport(text.str());
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}
