// HAKOBU.COM in DOSBox, its COM1 wired to hakobu-organiser: each case gives
// the same console bytes and exit code as build/hakobu on the same files
// and keys, the organiser keeps exactly what was sent, and COM1's vector
// and the interrupt controller's mask are as they were before the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/dosbox_session.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"

namespace {

const char* const SAMPLE_FILES[] = {"PHONE.QDK", "SCHEDULE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"};
constexpr char ESC = 0x1B;

struct DosCase {
    const char* name;
    std::vector<std::string> args;  // HAKOBU's arguments
    std::string keys;               // typed ahead, from a redirected file
    std::vector<std::string> faults;
    int exitCode;
    std::map<std::string, std::string> kept;  // organiser's file -> its contents
    int timeoutSeconds = 60;
};

// Keys are chosen so that no prompt comes after they run out: DOSBox's
// console read at the end of a redirected file waits for ever, where
// build/hakobu answers ESC.
const DosCase CASES[] = {
    {"DataFile", {"PHONE"}, "\r", {}, 0, {{"stream-001.dat", SampleStream("PHONE.QDK")}}},
    {"ThreeFilesTwoSkipped",
     {"PHONE", "SCHEDULE", "GAMES"},
     "Ss\r",
     {},
     0,
     {{"stream-001.dat", SampleStream("PHONE.QDK")}}},
    {"AddInOfTwoFiles",
     {"GAMES"},
     "\r",
     {},
     0,
     {{"PUZZLE.ADD", ReadFile(SAMPLES + "PUZZLE.ADD")}, {"QUIZ.ADD", ReadFile(SAMPLES + "QUIZ.ADD")}}},
    {"MissingFile", {"PHONE", "NOSUCH"}, "", {}, 1, {}},
    {"NoArgument", {}, "", {}, 1, {}},
    {"EscAtThePrompt", {"SCHEDULE", "PHONE"}, std::string(1, ESC), {}, 0, {}},
    {"EscDuringTheTransfer", {"PHONE"}, "\r" + std::string(1, ESC), {}, 3, {}},
    {"PacketRefusedOnce",
     {"GAMES"},
     "\r",
     {"nak-once:2"},
     0,
     {{"PUZZLE.ADD", ReadFile(SAMPLES + "PUZZLE.ADD")}, {"QUIZ.ADD", ReadFile(SAMPLES + "QUIZ.ADD")}}},
    {"CtsWaitRunsOut", {"PHONE"}, "\r", {"no-cts"}, 3, {}, 150},
};

void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }

class HakobuComInDosbox : public ::testing::TestWithParam<DosCase> {};

std::map<std::string, std::string> KeptIn(const std::string& dir) {
    std::map<std::string, std::string> kept;
    if (!std::filesystem::exists(dir)) return kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        kept[entry.path().filename().string()] = ReadFile(entry.path().string());
    return kept;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += " " + w;
    return line;
}

TEST_P(HakobuComInDosbox, MatchesTheLinuxBuild) {
    const DosCase& c = GetParam();
    ScratchDir work;
    work.MakeDir("c");
    const std::string drive = work.Path() + "/c";
    for (const char* f : SAMPLE_FILES) work.Write(std::string("c/") + f, ReadFile(SAMPLES + f));
    work.Write("c/KEYS.TXT", c.keys);

    std::vector<std::string> linuxArgs{"--encoding=sjis"};
    for (const std::string& fault : c.faults) linuxArgs.push_back("--organiser-fault=" + fault);
    linuxArgs.insert(linuxArgs.end(), c.args.begin(), c.args.end());
    const HakobuRun linux = RunHakobu(linuxArgs, c.keys, drive);

    CopyDosProgram("HAKOBU", drive);
    CopyDosProgram("IRQSTATE", drive);
    DosboxSession session{drive, work.Path() + "/got", c.faults, {"IRQSTATE > BEFORE.TXT"}, c.timeoutSeconds};
    for (const std::string& line : RecordErrorlevel("HAKOBU" + Joined(c.args) + " < KEYS.TXT > OUT.TXT"))
        session.commands.push_back(line);
    session.commands.push_back("IRQSTATE > AFTER.TXT");
    const DosboxResult dos = RunDosboxSession(session);

    ASSERT_EQ(dos.dosbox.exitCode, 0) << "DOSBox did not finish: " << dos.dosbox.err;
    EXPECT_EQ(work.Read("c/OUT.TXT"), linux.out);
    EXPECT_EQ(ErrorlevelOf(drive), linux.exitCode);
    EXPECT_EQ(linux.exitCode, c.exitCode) << linux.err;
    EXPECT_EQ(KeptIn(work.Path() + "/got"), c.kept) << dos.organiserErr;
    const std::string before = work.Read("c/BEFORE.TXT");
    EXPECT_NE(before.find("vector 0C"), std::string::npos) << before;
    EXPECT_EQ(work.Read("c/AFTER.TXT"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HakobuComInDosbox, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<DosCase>& info) { return std::string(info.param.name); });

}  // namespace
