// HAKOBU.COM in DOSBox at a person's hands: one DOSBox with a screen and a
// keyboard for the whole table, keys typed at its prompts and while a
// transfer runs, its COM1 wired to hakobu-organiser. After each case: what
// the organiser kept, the exit code through IF ERRORLEVEL, and COM1's
// vector and the interrupt controller's mask as they were before the run.
// The screen at the end is kept as build/dosbox-screens/typed-keys.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dosbox_session.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"

namespace {

namespace fs = std::filesystem;

const char* const SAMPLE_FILES[] = {"PHONE.QDK", "SCHEDULE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"};

// A key, typed once the organiser has kept `after` files of this case (and
// the prompt that follows has had time to show), or while a transfer runs.
struct Press {
    std::string keys;  // xdotool's names
    size_t after = 0;
    bool midTransfer = false;
};

struct TypedCase {
    const char* name;
    std::string command;
    std::vector<Press> presses;
    int exitCode;
    std::vector<std::string> streams;  // samples whose whole stream is kept, in order
    std::vector<std::string> uploads;  // files kept under their names
    // A sample whose stream is cut off: after the run the user presses the
    // organiser's cancel key, as the program tells them to (DOSBox's PC/AT
    // keeps DTR on and the line open, so nothing else ends the stream), and
    // the organiser keeps it as -incomplete.
    const char* cutShort = nullptr;
};

Press AtPrompt(const std::string& keys, size_t after = 0) { return Press{keys, after, false}; }
Press MidTransfer(const std::string& keys) { return Press{keys, 0, true}; }

// Files are offered last one first.
const TypedCase CASES[] = {
    {"SkipSkipSend",
     "HAKOBU PHONE SCHEDULE GAMES",
     {AtPrompt("S"), AtPrompt("s"), AtPrompt("Return")},
     0,
     {"PHONE.QDK"},
     {}},
    {"SendThenEsc",
     "HAKOBU PHONE GAMES SCHEDULE",
     {AtPrompt("Return"), AtPrompt("Escape", 1)},
     0,
     {"SCHEDULE.QDK"},
     {}},
    {"EscMidTransfer", "HAKOBU BIG", {AtPrompt("Return"), MidTransfer("Escape")}, 3, {}, {}, "BIG.QDK"},
    {"SameFileAgain", "HAKOBU BIG", {AtPrompt("Return")}, 0, {"BIG.QDK"}, {}},
    {"KeySwallowedMidTransfer",
     "HAKOBU PHONE BIG",
     {AtPrompt("Return"), MidTransfer("s"), AtPrompt("Return", 1)},
     0,
     {"BIG.QDK", "PHONE.QDK"},
     {}},
    {"CtrlCAtPrompt", "HAKOBU GAMES", {AtPrompt("ctrl+c"), AtPrompt("Return")}, 0, {}, {"PUZZLE.ADD", "QUIZ.ADD"}},
    {"CtrlCMidTransfer", "HAKOBU BIG", {AtPrompt("Return"), MidTransfer("ctrl+c")}, 0, {"BIG.QDK"}, {}},
    {"CtrlBreakAtPrompt", "HAKOBU PHONE", {AtPrompt("ctrl+Pause"), AtPrompt("Return")}, 0, {"PHONE.QDK"}, {}},
    {"CtrlBreakMidTransfer", "HAKOBU BIG", {AtPrompt("Return"), MidTransfer("ctrl+Pause")}, 0, {"BIG.QDK"}, {}},
};

constexpr int PROMPT_SETTLE_MS = 700;
constexpr int TRANSFER_START_MS = 20000;
constexpr int CASE_END_MS = 60000;

// About three seconds on the line at 9600 bit/s.
std::string BigFile() {
    std::string text = "QDK,T,\"big\"\r\n";
    for (int i = 0; text.size() < 3000; ++i) text += "\"entry " + std::to_string(i) + "\",\"03-1234-5678\"\r\n";
    return text;
}

std::set<std::string> KeptFiles(const std::string& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

bool Partial(const std::string& name) { return name.front() == '.'; }

std::vector<std::string> NewFiles(const std::string& dir, const std::set<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& name : KeptFiles(dir)) {
        if (!before.count(name) && !Partial(name)) added.push_back(name);
    }
    return added;
}

bool TransferRunning(const std::string& dir) {
    for (const std::string& name : KeptFiles(dir)) {
        if (Partial(name)) return true;
    }
    return false;
}

bool Written(const std::string& path) { return fs::exists(path) && fs::file_size(path) > 0; }

std::vector<std::string> BatchFile(const TypedCase& c, const std::string& tag) {
    std::vector<std::string> lines{"@echo off", "IRQSTATE > " + tag + "B.TXT"};
    for (const std::string& line : RecordErrorlevel(c.command, tag + "E")) lines.push_back(line);
    lines.push_back("IRQSTATE > " + tag + "A.TXT");
    return lines;
}

void TypePress(const TypedDosbox& dosbox, const Press& press, const std::string& got,
               const std::set<std::string>& before) {
    if (press.midTransfer) {
        ASSERT_TRUE(WaitUntil([&] { return TransferRunning(got); }, TRANSFER_START_MS)) << "no transfer began";
    } else {
        ASSERT_TRUE(WaitUntil([&] { return NewFiles(got, before).size() >= press.after; }, CASE_END_MS));
        std::this_thread::sleep_for(std::chrono::milliseconds(PROMPT_SETTLE_MS));
    }
    ASSERT_TRUE(press.keys.size() == 1 ? dosbox.Type(press.keys) : dosbox.Key(press.keys)) << press.keys;
}

void CheckKept(const TypedCase& c, const std::string& drive, const std::string& got,
               const std::vector<std::string>& added) {
    std::vector<std::string> streams, cut;
    for (const std::string& name : added) {
        if (name.rfind("stream-", 0) != 0) {
            EXPECT_EQ(ReadFile(got + "/" + name), ReadFile(drive + "/" + name)) << name;
            EXPECT_NE(std::find(c.uploads.begin(), c.uploads.end(), name), c.uploads.end()) << name;
        } else {
            (name.find("-incomplete") != std::string::npos ? cut : streams).push_back(ReadFile(got + "/" + name));
        }
    }
    EXPECT_EQ(added.size() - streams.size() - cut.size(), c.uploads.size());
    std::vector<std::string> expected;
    for (const std::string& file : c.streams) expected.push_back(StreamOf(ReadFile(drive + "/" + file)));
    EXPECT_EQ(streams, expected);
    ASSERT_EQ(cut.size(), c.cutShort != nullptr ? 1u : 0u);
    if (c.cutShort != nullptr) {
        const std::string whole = StreamOf(ReadFile(drive + "/" + c.cutShort));
        EXPECT_LT(cut[0].size(), whole.size());
        EXPECT_EQ(whole.substr(0, cut[0].size()), cut[0]);
    }
}

TEST(TypedKeysInDosbox, PromptsAndTransfersTakeKeysAsAPersonTypesThem) {
    const std::string missing = TypedDosbox::Missing();
    if (!missing.empty()) GTEST_SKIP() << "typed keys need DOSBox on a virtual display: " << missing;
    ScratchDir work;
    work.MakeDir("c");
    const std::string drive = work.Path() + "/c";
    const std::string got = work.Path() + "/got";
    for (const char* f : SAMPLE_FILES) work.Write(std::string("c/") + f, ReadFile(SAMPLES + f));
    work.Write("c/BIG.QDK", BigFile());
    CopyDosProgram("HAKOBU", drive);
    CopyDosProgram("IRQSTATE", drive);
    for (size_t i = 0; i < std::size(CASES); ++i) {
        std::string batch;
        for (const std::string& line : BatchFile(CASES[i], "C" + std::to_string(i))) batch += line + "\r\n";
        work.Write("c/CASE" + std::to_string(i) + ".BAT", batch);
    }

    TypedDosbox dosbox(drive, got);
    ASSERT_TRUE(dosbox.Ready()) << "DOSBox did not come up on the virtual display:\n" << dosbox.DosboxOutput();
    for (size_t i = 0; i < std::size(CASES); ++i) {
        const TypedCase& c = CASES[i];
        SCOPED_TRACE(c.name);
        const std::string tag = "C" + std::to_string(i);
        const std::set<std::string> before = KeptFiles(got);
        ASSERT_TRUE(dosbox.Type("CASE" + std::to_string(i)) && dosbox.Key("Return"));
        for (const Press& press : c.presses) {
            TypePress(dosbox, press, got, before);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(WaitUntil([&] { return Written(drive + "/" + tag + "A.TXT"); }, CASE_END_MS))
            << "the case did not end; organiser: " << dosbox.OrganiserErr();
        EXPECT_EQ(ErrorlevelOf(drive, tag + "E"), c.exitCode);
        const std::string irqBefore = work.Read("c/" + tag + "B.TXT");
        EXPECT_NE(irqBefore.find("vector 0C"), std::string::npos) << irqBefore;
        EXPECT_EQ(work.Read("c/" + tag + "A.TXT"), irqBefore);
        if (c.cutShort != nullptr) {
            dosbox.CancelAtTheOrganiser();
            EXPECT_TRUE(WaitUntil([&] { return NewFiles(got, before).size() == 1; }, CASE_END_MS))
                << "the cancel key kept nothing; organiser: " << dosbox.OrganiserErr();
        }
        CheckKept(c, drive, got, NewFiles(got, before));
    }
    const std::string screens = std::string(HAKOBU_BUILD_DIR) + "/dosbox-screens";
    fs::create_directories(screens);
    EXPECT_TRUE(dosbox.Screenshot(screens + "/typed-keys.png"));
    EXPECT_EQ(dosbox.End(), 0);
}

}  // namespace
