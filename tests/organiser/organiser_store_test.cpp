#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "organiser/disk_names.h"
#include "organiser/organiser_store.h"
#include "tests/support/run_hakobu.h"

namespace {

TEST(OrganiserStore, RemoteNamesBecomeSafeNamesInsideTheFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"S1:TOOL.EXE", "TOOL.EXE"},
        {"S1:SUB\\X.BIN", "SUB/X.BIN"},
        {"S1:..\\..\\etc", "__/__/etc"},
        {"S1:../../etc/passwd", "__/__/etc/passwd"},
        {"S1:/etc/x", "_/etc/x"},
        {"S1:..", "__"},
        {"S1:.", "_"},
        {"S1:", "_"},
        {"S1:SUB\\", "SUB/_"},
        {"S1:.hidden", "_hidden"},
        {"S1:A\x01"
         "B<C>D|E?F*G\"H:I",
         "A_B_C_D_E_F_G_H_I"},
        // Shift-JIS in UTF-8: 95h 5Ch is one character, its 5Ch no
        // separator; a lead byte before '/' (never a second byte) is no
        // character.
        {"S1:\x95\x5C.TXT", "表.TXT"},
        {"S1:\x83\x5C\x44IR\\\x83\x5C.ADD", "ソDIR/ソ.ADD"},
        {"S1:\xB1\xB2", "ｱｲ"},
        {"S1:\x81/gone", "_/gone"},
        // A stream's name is the stream's alone.
        {"S1:stream-001.dat", "_stream-001.dat"},
        {"S1:stream-001.dat\\x", "_stream-001.dat/x"},
        {"S1:" + std::string(300, 'L'), std::string(200, 'L')},
    };
    for (const auto& [remote, expected] : cases) EXPECT_EQ(DiskName(remote), expected) << remote;
}

// Every file under the folder, by name inside it.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Names that meet on one disk name, a link and a folder in the way, the
// same name again: each remote name keeps a file of its own, under the
// name its log line gives, and nothing outside the folder is touched.
TEST(OrganiserStore, RemoteNamesAndNamesOnDiskAreOneToOne) {
    ScratchDir dir;
    const std::string got = dir.Path() + "/got";
    dir.Write("outside", "outside");
    dir.MakeDir("got/BLOCK");
    std::filesystem::create_symlink(dir.Path() + "/outside", got + "/LINK");
    std::filesystem::create_symlink(dir.Path(), got + "/LINKED");
    const std::string names[] = {
        "S1:x",    "S1:../x",       "S1:/etc/x", "S1:\\etc\\x", "S1:_/etc/x",         "S1:.",
        "S1:sub/", "S1:\x82\xA0\\", "S1:_",      "S1:sub\\_",   "S1:\x83\x5C.ADD",    "S1:\x83\x5C\x44IR\\\x83\x5C.ADD",
        "S2:x",    "S1:x~2",        "S1:BLOCK",  "S1:LINK",     "S1:LINKED\\outside", "S1:X",
    };
    std::vector<StoreRecord> records;
    OrganiserStore store(got);
    store.onRecord = [&](const StoreRecord& r) { records.push_back(r); };
    std::map<std::string, std::string> expected;
    for (const std::string& name : names) {
        ASSERT_TRUE(store.KeepFile(name, Bytes(name.begin(), name.end()))) << name;
        const std::string kept = records.back().result;
        ASSERT_EQ(kept.rfind("kept as ", 0), 0u) << kept;
        EXPECT_TRUE(expected.emplace(kept.substr(8), name).second) << name << " took " << kept;
    }
    EXPECT_EQ(expected.at("__/x"), "S1:../x");
    EXPECT_EQ(expected.at("x~2"), "S2:x");
    EXPECT_EQ(expected.at("あ/_"), "S1:\x82\xA0\\");
    EXPECT_EQ(expected.at("ソDIR/ソ.ADD"), "S1:\x83\x5C\x44IR\\\x83\x5C.ADD");
    EXPECT_EQ(expected.at("BLOCK~2"), "S1:BLOCK");
    EXPECT_EQ(expected.at("LINK~2"), "S1:LINK");
    EXPECT_EQ(expected.at("LINKED~2/outside"), "S1:LINKED\\outside");
    EXPECT_EQ(expected.at("X~3"), "S1:X") << "a case-blind folder would hold x and X as one";
    // The same name again replaces its own file.
    ASSERT_TRUE(store.KeepFile("S2:x", Bytes{'2'}));
    EXPECT_EQ(records.back().result, "kept as x~2");
    expected["x~2"] = "2";
    EXPECT_EQ(FilesIn(got), expected);
    EXPECT_EQ(dir.Read("outside"), "outside");
}

// Part files are made new inside the folder: links left where they go
// are replaced, never written through.
TEST(OrganiserStore, PartFilesNeverFollowALink) {
    ScratchDir dir;
    dir.Write("victim", "untouched");
    dir.MakeDir("got");
    for (const char* part : {".stream.part", ".upload.part"})
        std::filesystem::create_symlink(dir.Path() + "/victim", dir.Path() + "/got/" + part);
    OrganiserStore store(dir.Path() + "/got");
    store.KeepStream({'s', 0x1A});
    EXPECT_TRUE(store.KeepFile("S1:GAMES", {'g'}));
    EXPECT_EQ(dir.Read("victim"), "untouched");
    EXPECT_EQ(FilesIn(dir.Path() + "/got"),
              (std::map<std::string, std::string>{{"GAMES", "g"}, {"stream-001.dat", "s\x1A"}}));
}

// An add-in run counts as what it left on disk: kept when every upload in
// it was kept, incomplete when some were, dropped when none was.
TEST(OrganiserStore, AnAddInRunCountsAsWhatItKept) {
    ScratchDir dir;
    std::vector<StoreRecord> records;
    OrganiserStore store(dir.Path());
    store.onRecord = [&](const StoreRecord& r) { records.push_back(r); };
    const auto run = [&](const std::vector<bool>& kept) {
        store.BeginRun();
        for (size_t i = 0; i < kept.size(); ++i) {
            store.BeginFile("S1:F" + std::to_string(i));
            store.AddToFile(reinterpret_cast<const uint8_t*>("x"), 1);
            if (kept[i]) store.KeepFile();
            else store.RefuseFile("refused (NG)");
        }
        store.NoteCommand("CLE");
        return records.back().result;
    };
    EXPECT_EQ(run({true, true}), "ended, 2 file(s)");
    EXPECT_EQ(run({true, false}), "ended, 1 file(s), 1 not kept");
    EXPECT_EQ(run({false}), "ended, 0 file(s), 1 not kept");
    EXPECT_EQ(run({}), "ended, 0 file(s)");
    EXPECT_EQ(store.Tally().kept, 2u);
    EXPECT_EQ(store.Tally().incomplete, 1u);
    EXPECT_EQ(store.Tally().dropped, 1u);
}

TEST(OrganiserStore, StreamsAreNumberedAndAnEarlierRunIsNotOverwritten) {
    ScratchDir dir;
    dir.Write("stream-001.dat", "old");
    OrganiserStore store(dir.Path());
    store.KeepStream({'a', 0x1A});
    store.KeepStream({'b', 0x1A});
    store.KeepFile("S1:X.BIN", {1, 2, 3});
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
