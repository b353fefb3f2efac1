// What a --help text must be, for either build: every line fits 80 columns,
// each option the build offers and each exit status it can end with starts
// a line of its own, and what the build lacks is not there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

struct HelpOffers {
    std::vector<std::string> options;   // "--name" as it starts its line
    std::vector<std::string> statuses;  // "0", "128+N"
    std::vector<std::string> absent;    // never anywhere in the text
};

inline void ExpectHelpOffers(const std::string& help, const HelpOffers& offers) {
    std::istringstream lines(help);
    std::vector<std::string> starts;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        const size_t from = line.find_first_not_of(' ');
        if (from == 2) starts.push_back(line.substr(from, line.find_first_of(" =", from) - from));
    }
    for (const std::vector<std::string>* wanted : {&offers.options, &offers.statuses}) {
        for (const std::string& name : *wanted) {
            EXPECT_NE(std::find(starts.begin(), starts.end(), name), starts.end()) << name << " missing in\n" << help;
        }
    }
    for (const std::string& name : offers.absent) EXPECT_EQ(help.find(name), std::string::npos) << name;
}

inline const std::vector<std::string> HAKOBU_OPTIONS = {
    "--machine", "--line",        "--encoding",        "--yes",        "--quiet", "--give-up", "--organiser-dir",
    "--capture", "--trace-ports", "--organiser-fault", "--disk-fault", "--check", "--help",    "--version"};
inline const std::vector<std::string> HAKOBU_STATUSES = {"0", "1", "2", "3", "128+N"};
