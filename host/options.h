// The command line of hakobu: host options anywhere before "--" (--NAME=VALUE
// or --NAME VALUE), the transfer-file names for the program among them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/dos.h"
#include "emulator/machine.h"
#include "emulator/virtual_clock.h"
#include "organiser/faults.h"

// HAKOBU_VERSION_NUMBER is the build's: CMakeLists.txt's project version.
constexpr const char* HAKOBU_VERSION = "hakobu " HAKOBU_VERSION_NUMBER;

constexpr Nanos GIVE_UP_DEFAULT = 90 * NANOS_PER_SECOND;

enum class ConsoleEncoding { Auto, Sjis, Utf8 };

struct HostOptions {
    MachineKind machine = MachineKind::At;
    std::string line = "organiser";
    ConsoleEncoding encoding = ConsoleEncoding::Auto;
    bool answerYes = false;
    bool quiet = false;  // no status line and no summary on stderr
    // --give-up: the quiet before ESC is pressed for the user; 0 for never;
    // unset: GIVE_UP_DEFAULT when no key can come, else never.
    std::optional<Nanos> giveUp;
    bool check = false;  // --check: validate and describe the files, send nothing
    bool help = false;
    bool version = false;
    std::string organiserDir;
    std::string captureFile;
    std::string portTraceFile;           // --trace-ports: every port access and interrupt taken
    std::string runProgram;              // a DOS program to run instead of the built-in one
    std::optional<DiskFault> diskFault;  // --disk-fault: a file DOS cannot read
    OrganiserFaults faults;
    bool organiserFaultGiven = false;
    std::vector<std::string> files;
};

// Fills options from argv; false with a message in error for a bad option.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// --give-up's time for this run: as given, else GIVE_UP_DEFAULT when no key
// can come (--yes, or stdin not a terminal); 0 for never.
Nanos GiveUpTime(const HostOptions& options);

// The --help text.
std::string HostUsage();
