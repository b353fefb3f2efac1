// hakobu-organiser's log as the operator reads it: names from the PC never
// reach the terminal as control bytes, and their Shift-JIS shows as text.
#include <gtest/gtest.h>

#include <string>

#include "host/organiser_log.h"

namespace {

TEST(OrganiserLog, RemoteNamesAreShownSafely) {
    const std::pair<std::string, std::string> cases[] = {
        {"S1:GAME.ADD", "S1:GAME.ADD"},     {"S1:\x1b[2J", "S1:\\x1b[2J"},
        {"S1:A\rB\x7F", "S1:A\\x0dB\\x7f"}, {"S1:\x83\x51\x81\x5B\x83\x80", "S1:ゲーム"},
        {"S1:\x81", "S1:\xEF\xBF\xBD"},  // a lone lead byte
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(ShownName(name), shown) << name;
    EXPECT_EQ(LogLine({"file", "S1:\x1b]0;x\x07", 5, "kept"}), "file S1:\\x1b]0;x\\x07, 5 bytes, kept");
}

}  // namespace
