// The manual pages against the programs they describe: every option that a
// tool's --help lists (its usage line and its option lines) has an entry of
// its own in the tool's manual page (a mention in another option's text is
// no entry), and so has every exit status the help lists; README's table
// of options has a row for each of hakobu's.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/run_hakobu.h"

namespace {

// Every long option named in TEXT ("--line" of "--line=pty").
std::set<std::string> LongOptions(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert(it->str());
    return found;
}

// The tag lines of the page's .TP entries, with roff's escaped minus as a
// plain one: the options the page gives an entry.
std::set<std::string> ManualEntries(const std::string& page) {
    std::istringstream in(page);
    std::string line;
    std::string tags;
    bool tagNext = false;
    while (std::getline(in, line)) {
        if (tagNext) tags += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
        tagNext = line == ".TP";
    }
    return LongOptions(tags);
}

// The options of the help's usage line and of its lines that begin with one.
std::set<std::string> HelpOptions(const std::string& help) {
    static const std::regex optionLine(R"(^(usage:|\s+\[?--).*)");
    std::istringstream in(help);
    std::string line;
    std::string listed;
    while (std::getline(in, line)) {
        if (std::regex_match(line, optionLine)) listed += line + "\n";
    }
    return LongOptions(listed);
}

// The statuses of the help's "exit status:" list ("0", "128+N").
std::set<std::string> HelpExitStatuses(const std::string& help) {
    static const std::regex statusLine(R"(^  ([0-9][0-9+N]*) .*)");
    std::istringstream in(help);
    std::string line;
    std::set<std::string> statuses;
    bool inside = false;
    while (std::getline(in, line)) {
        std::smatch match;
        if (line == "exit status:") {
            inside = true;
        } else if (inside && std::regex_match(line, match, statusLine)) {
            statuses.insert(match[1]);
        } else if (inside && line.rfind("  ", 0) != 0) {
            inside = false;
        }
    }
    return statuses;
}

// The entries (".B 3") of the page's EXIT STATUS section.
std::set<std::string> ManualExitStatuses(const std::string& page) {
    static const std::regex entry(R"(^\.B ([0-9][0-9+N]*)$)");
    std::istringstream in(page);
    std::string line;
    std::set<std::string> statuses;
    bool inside = false;
    while (std::getline(in, line)) {
        std::smatch match;
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH EXIT STATUS";
        } else if (inside && std::regex_match(line, match, entry)) {
            statuses.insert(match[1]);
        }
    }
    return statuses;
}

class ManualPage : public ::testing::TestWithParam<const char*> {};

TEST_P(ManualPage, HasAnEntryForEveryOptionTheHelpNames) {
    const std::string tool = GetParam();
    HakobuRunOptions options;
    options.binary = std::string(HAKOBU_BUILD_DIR) + "/" + tool;
    const HakobuRun help = RunHakobu({"--help"}, options);
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> helpOptions = HelpOptions(help.out);
    ASSERT_FALSE(helpOptions.empty()) << help.out;
    const std::set<std::string> entries =
        ManualEntries(ReadFile(std::string(HAKOBU_SOURCE_DIR) + "/man/" + tool + ".1"));
    for (const std::string& option : helpOptions) {
        EXPECT_TRUE(entries.count(option)) << "man/" << tool << ".1 has no entry for " << option;
    }
}

// README's table of options: a row whose first cell names the option.
std::set<std::string> ReadmeOptionRows(const std::string& readme) {
    static const std::regex row(R"(^\| ([^|]*(\\\|[^|]*)*)\|.*)");
    std::istringstream in(readme);
    std::string line;
    std::string cells;
    while (std::getline(in, line)) {
        std::smatch match;
        if (line.rfind("| `--", 0) == 0 && std::regex_match(line, match, row)) cells += match[1].str() + "\n";
    }
    return LongOptions(cells);
}

TEST(Readme, HasARowForEveryOptionTheHelpLists) {
    const HakobuRun help = RunHakobu({"--help"}, "");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> rows = ReadmeOptionRows(ReadFile(std::string(HAKOBU_SOURCE_DIR) + "/README.md"));
    for (const std::string& option : HelpOptions(help.out)) {
        EXPECT_TRUE(rows.count(option)) << "README's table of options has no row for " << option;
    }
}

TEST(ManualPage, HasAnEntryForEveryExitStatusTheHelpLists) {
    const HakobuRun help = RunHakobu({"--help"}, "");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> statuses = HelpExitStatuses(help.out);
    ASSERT_FALSE(statuses.empty()) << help.out;
    const std::set<std::string> entries =
        ManualExitStatuses(ReadFile(std::string(HAKOBU_SOURCE_DIR) + "/man/hakobu.1"));
    for (const std::string& status : statuses) {
        EXPECT_TRUE(entries.count(status)) << "man/hakobu.1 has no entry for exit status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ManualPage, ::testing::Values("hakobu", "hakobu-organiser"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::regex_replace(info.param, std::regex("-"), "_");
                         });

}  // namespace
