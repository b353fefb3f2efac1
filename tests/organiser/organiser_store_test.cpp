#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "organiser/organiser_store.h"
#include "tests/support/run_hakobu.h"

namespace {

TEST(OrganiserStore, RemoteNamesBecomeOnePlainNameInsideTheFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"S1:TOOL.EXE", "TOOL.EXE"},
        {"S1:SUB\\X.BIN", "X.BIN"},
        {"S1:..\\..\\etc", "etc"},
        {"S1:../../etc/passwd", "passwd"},
        {"S1:..", "__"},
        {"S1:.", "_"},
        {"S1:", "_"},
        {"S1:SUB\\", "_"},
        {"S1:.hidden", "_hidden"},
        {"S1:A\x01"
         "B",
         "A_B"},
        // 95h 5Ch is one Shift-JIS character: its 5Ch is no separator; a
        // lead byte before '/' (never a second byte) is no character.
        {"S1:\x95\x5C.TXT", "\x95\x5C.TXT"},
        {"S1:\x81/gone", "gone"},
        {"S1:SUB\\\x81:X", "X"},
        // A stream's name is the stream's alone.
        {"S1:stream-001.dat", "_stream-001.dat"},
    };
    for (const auto& [remote, expected] : cases) EXPECT_EQ(OrganiserStore::HostSafeName(remote), expected) << remote;
}

TEST(OrganiserStore, StreamsAreNumberedAndAnEarlierRunIsNotOverwritten) {
    ScratchDir dir;
    dir.Write("stream-001.dat", "old");
    OrganiserStore store(dir.Path());
    store.KeepStream({'a', 0x1A});
    store.KeepStream({'b', 0x1A});
    store.KeepFile("S1:..\\X.BIN", {1, 2, 3});
    EXPECT_EQ(dir.Read("stream-001.dat"), "old");
    EXPECT_EQ(dir.Read("stream-002.dat"), "a\x1A");
    EXPECT_EQ(dir.Read("stream-003.dat"), "b\x1A");
    EXPECT_EQ(dir.Read("X.BIN"), "\x01\x02\x03");
    EXPECT_EQ(store.Tally().kept, 2u);
}

// What arrives goes to disk under a hidden name and gets its own name only
// when it is complete; what is never completed leaves nothing behind.
TEST(OrganiserStore, OnlyCompleteStreamsAndKeptUploadsAppearInTheFolder) {
    ScratchDir dir;
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string()[0] != '.') found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    {
        OrganiserStore store(dir.Path());
        for (uint8_t b : {'x', 'y'}) store.AddToStream(b);
        store.BeginFile("S1:REFUSED.BIN");
        store.AddToFile(reinterpret_cast<const uint8_t*>("no"), 2);
        store.BeginFile("S1:KEPT.BIN");  // the one before was never kept
        store.AddToFile(reinterpret_cast<const uint8_t*>("ok"), 2);
        EXPECT_EQ(names(), std::vector<std::string>{}) << "only hidden files while nothing is complete";
        store.AddToStream(0x1A);
        store.EndStream();
        store.KeepFile();
        store.AddToStream('z');  // a stream cut off when the organiser goes
        EXPECT_EQ(store.Tally().kept, 1u);
        EXPECT_TRUE(store.Streams().empty()) << "a folder's streams are not also kept in memory";
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"KEPT.BIN", "stream-001.dat"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "a hidden file was left";
    EXPECT_EQ(dir.Read("stream-001.dat"), "xy\x1A");
    EXPECT_EQ(dir.Read("KEPT.BIN"), "ok");
}

}  // namespace
