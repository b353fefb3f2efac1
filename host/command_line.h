// The command lines of hakobu and hakobu-organiser, read by getopt_long as
// the shell user expects: --name=value and --name value alike, options and
// operands in any order until "--". The messages are the tools' own, one
// line each. Also the pieces their --help texts are made of, wrapped to a
// terminal's 80 columns.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/virtual_clock.h"

struct CommandOption {
    const char* name;  // without the leading "--"
    bool takesValue;
    char shortName;  // 0 for none
};

// Calls take with each option's index in options and its value, in command
// line order, and puts the operands in operands. False with a message in
// error for an unknown option, a missing or unwanted value, or a false take.
bool ParseCommandLine(int argc, char** argv, const std::vector<CommandOption>& options,
                      const std::function<bool(size_t index, const std::string& value, std::string& error)>& take,
                      std::vector<std::string>& operands, std::string& error);

// A number of seconds, whole or with a fraction (a dot), from least to most;
// nothing when text is not one.
std::optional<Nanos> ParseSeconds(const std::string& text, double least, double most);
// Seconds as a person reads them: whole, or with up to three decimals, no
// trailing zeros ("5", "1.5", "5.004").
std::string SecondsText(Nanos time);

constexpr size_t HELP_WIDTH = 80;
constexpr size_t HELP_LEFT = 26;

// text wrapped at blanks to HELP_WIDTH, every line after the first indented
// by indent.
std::string Wrapped(const std::string& text, size_t indent = 0);
// One option of a help text: left ("  --name=VALUE") and its help beside it,
// wrapped; a left too wide for its column gets a line of its own.
std::string HelpRow(const std::string& left, const std::string& help);
