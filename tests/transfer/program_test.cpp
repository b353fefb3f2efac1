// The program entry on an emulated PC/AT: the names it takes, the messages
// of the validation, the header blocks, the prompt and the order of offering.
#include <gtest/gtest.h>

#include "host/key_sources.h"
#include "organiser/virtual_organiser.h"
#include "tests/support/program_run.h"

namespace {

const std::string RULE = std::string(50, '-') + "\n";
const std::string PROMPT = Sjis("転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）");

std::string DataBlock(const std::string& title, const std::string& category) {
    return Sjis("\n【" + title + "】\n") + RULE + Sjis("「" + category + "」のデータを転送します.\n") + RULE;
}

std::string Offer(const std::string& block) { return block + PROMPT + "\n"; }

struct ValidationCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> dirs;
    std::vector<std::string> args;
    std::string message;  // UTF-8
};

TEST(Validation, FirstInvalidFileIsReportedAndNothingIsOffered) {
    const ValidationCase cases[] = {
        {"empty file", {{"A.QDK", ""}}, {}, {"A"}, "A.QDK: QDKﾌｧｲﾙではありません!\n"},
        {"lower-case signature", {{"A.QDK", "qdk,T,\"x\"\n"}}, {}, {"A"}, "A.QDK: QDKﾌｧｲﾙではありません!\n"},
        {"only a 1Ah", {{"A.QDK", "\x1AQDK,T\n"}}, {}, {"A"}, "A.QDK: QDKﾌｧｲﾙではありません!\n"},
        {"a directory", {}, {"A.QDK"}, {"A"}, "A.QDK: QDKﾌｧｲﾙではありません!\n"},
        {"signature and a letter", {{"A.QDK", "QDKT\n"}}, {}, {"A"}, "A.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
        {"signature alone", {{"A.QDK", "QDK"}}, {}, {"A"}, "A.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
        {"lower-case letter", {{"A.QDK", "QDK,t,\"x\"\n"}}, {}, {"A"}, "A.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
        {"blank as the letter", {{"A.QDK", "QDK, T\n"}}, {}, {"A"}, "A.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
        {"display file missing",
         {{"A.QDK", "QDK,P,\"x\"\r\nSHOW.TXT\r\n"}},
         {},
         {"A"},
         "A.QDK: SHOW.TXT が見つかりません!\n"},
        {"add-in ends after its header", {{"A.QDK", "QDK,P,\"x\"\n"}}, {}, {"A"}, "A.QDK:  が見つかりません!\n"},
        {"display file is a directory",
         {{"A.QDK", "QDK,P,\"x\"\nSHOW\n"}},
         {"SHOW"},
         {"A"},
         "A.QDK: SHOW が見つかりません!\n"},
        {"second file missing",
         {{"A.QDK", "QDK,P,\"x\"\nSHOW.TXT\nONE.BIN\nTWO.BIN\n"}, {"SHOW.TXT", "hi\n"}, {"ONE.BIN", "1"}},
         {},
         {"A"},
         "A.QDK: TWO.BIN が見つかりません!\n"},
        {"blank line among the names",
         {{"A.QDK", "QDK,P,\"x\"\nSHOW.TXT\nONE.BIN\n\n"}, {"SHOW.TXT", "hi\n"}, {"ONE.BIN", "1"}},
         {},
         {"A"},
         "A.QDK:  が見つかりません!\n"},
        {"name longer than a line is read in pieces",
         {{"A.QDK", "QDK,P,\"x\"\nSHOW.TXT\n" + std::string(255, 'N') + "TAIL\n"}, {"SHOW.TXT", "hi\n"}},
         {},
         {"A"},
         "A.QDK: " + std::string(255, 'N') + " が見つかりません!\n"},
        {"names resolved in the current directory",
         {{"SUB/A.QDK", "QDK,P,\"x\"\nSHOW.TXT\n"}, {"SUB/SHOW.TXT", "hi\n"}},
         {},
         {"SUB\\A"},
         "SUB\\A.QDK: SHOW.TXT が見つかりません!\n"},
        {"last argument checked first",
         {{"A.QDK", "nothing\n"}, {"B.QDK", "QDK,z\n"}},
         {},
         {"A", "B"},
         "B.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramHarness h;
        for (const auto& [name, bytes] : c.files) h.dir.Write(name, bytes);
        for (const std::string& d : c.dirs) h.dir.MakeDir(d);
        const ProgramRun run = h.Run(c.args);
        EXPECT_EQ(run.out, Sjis(c.message));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(h.fixture.machine.GetDos().OpenFiles(), 0u);
    }
}

TEST(CommandLine, UsageAndTheFirstMissingNameCountingFromTheLast) {
    {
        ProgramHarness h;
        const ProgramRun run = h.Run({});
        EXPECT_EQ(run.out, Sjis("\a使い方: HAKOBU QDKファイル名 ...\n"));
        EXPECT_EQ(run.exitCode, 1);
    }
    {
        ProgramHarness h;
        h.dir.Write("B.QDK", "not checked\n");
        const ProgramRun run = h.Run({"A", "B", "C"});
        EXPECT_EQ(run.out, Sjis("\aC.QDK が見つかりません!\n"));
        EXPECT_EQ(run.exitCode, 1);
    }
    {
        // A dot anywhere, even in a directory part, means no extension is added.
        ProgramHarness h;
        h.dir.Write("X", "QDK,T,\"x\"\n");
        const ProgramRun run = h.Run({"..\\DATA\\X"});
        EXPECT_EQ(run.out, Sjis("\a..\\DATA\\X が見つかりません!\n"));
    }
}

TEST(MainSequence, OffersInReverseOrderAndSkipsWithEitherCase) {
    ProgramHarness h;
    h.dir.Write("A.QDK", "QDK,T,\"First\"\r\nDATA\r\n");
    h.dir.Write("B.QDK", "QDK,S,\"Second\"\r\nDATA\r\n");
    h.Keys().Type("sS");
    const ProgramRun run = h.Run({"A", "B"});
    EXPECT_EQ(run.out, Offer(DataBlock("Second", "スケジュール")) + Offer(DataBlock("First", "電話帳")));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(h.fixture.line.ReceivedBytes().empty());
}

TEST(MainSequence, EscAtTheFirstPromptEndsTheRunQuietly) {
    ProgramHarness h;
    h.dir.Write("A.QDK", "QDK,T,\"First\"\nDATA\n");
    h.dir.Write("B.QDK", "QDK,T,\"Second\"\nDATA\n");
    h.Keys().Type("\x1b");
    const ProgramRun run = h.Run({"A", "B"});
    EXPECT_EQ(run.out, Offer(DataBlock("Second", "電話帳")));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(h.fixture.line.ReceivedBytes().empty());
}

TEST(MainSequence, OtherKeysAtThePromptAreIgnoredAndNotEchoed) {
    ProgramHarness h;
    h.dir.Write("A.QDK", "QDK,T,\"First\"\nDATA\n");
    h.Keys().Type("xy q\n\x03\x00\x82\xa0");
    h.Keys().Type('s');
    const ProgramRun run = h.Run({"A"});
    EXPECT_EQ(run.out, Offer(DataBlock("First", "電話帳")));
    EXPECT_EQ(h.Keys().Pending(), 0u);
}

TEST(HeaderBlock, UnknownTitlesAndEveryCategoryName) {
    const std::pair<const char*, const char*> categories[] = {
        {"T", "電話帳"},           {"M", "名刺管理"},   {"S", "スケジュール"},   {"R", "レポート・自由帳"},
        {"A", "アクションリスト"}, {"D", "手書きメモ"}, {"H", "記念日１(月日)"}, {"Y", "記念日２(月週曜)"},
    };
    for (const auto& [letter, name] : categories) {
        SCOPED_TRACE(letter);
        ProgramHarness h;
        h.dir.Write("A.QDK", std::string("QDK,") + letter + ",\"\"\n");
        h.Keys().Type('S');
        EXPECT_EQ(h.Run({"A"}).out, Offer(DataBlock("タイトル不明", name)));
    }
    for (const char* header : {"QDK,T", "QDK,T,", "QDK,T ,\"Hidden\""}) {
        SCOPED_TRACE(header);
        ProgramHarness h;
        h.dir.Write("A.QDK", std::string(header) + "\n");
        h.Keys().Type('S');
        EXPECT_EQ(h.Run({"A"}).out, Offer(DataBlock("タイトル不明", "電話帳")));
    }
}

TEST(HeaderBlock, AddInShowsItsDisplayFileBetweenTheRules) {
    ProgramHarness h;
    h.dir.Write("GAME.QDK", Sjis("QDK,P,\"ゲーム集\"\r\nREADME.TXT\r\nGAME1.BIN\r\nGAME2.BIN\r\n\x1A"));
    h.dir.Write("README.TXT", Sjis("二つのゲームを送ります.\r\n\r\n" + std::string(300, '=') + "\r\n"));
    h.dir.Write("GAME1.BIN", "1");
    h.dir.Write("GAME2.BIN", "2");
    h.Keys().Type('S');
    const ProgramRun run = h.Run({"GAME"});
    const std::string shown =
        Sjis("二つのゲームを送ります.\n\n") + std::string(255, '=') + "\n" + std::string(45, '=') + "\n";
    EXPECT_EQ(run.out, Offer(Sjis("\n【ゲーム集】\n") + RULE + shown + RULE));
    EXPECT_EQ(run.exitCode, 0);
}

TEST(HeaderBlock, NameIsMatchedCaseBlindAndKeptAsWritten) {
    ProgramHarness h;
    h.dir.Write("phones.qdk", "QDK,T,\"Phones\"\n");
    h.Keys().Type('S');
    const ProgramRun run = h.Run({"PHONES"});
    EXPECT_EQ(run.out, Offer(DataBlock("Phones", "電話帳")));
}

}  // namespace

namespace {

TEST(MainSequence, SendingLeavesVectorsMasksHeapAndFilesAsTheyWere) {
    ProgramHarness h;
    VirtualOrganiser organiser(OrganiserSettings{});
    h.fixture.Plug(organiser);
    h.dir.Write("A.QDK", "QDK,T,\"Phones\"\r\nDATA\r\n");
    h.dir.Write("B.QDK", "QDK,P,\"Games\"\r\nSHOW.TXT\r\nONE.BIN\r\n");
    h.dir.Write("SHOW.TXT", "Two games\r\n");
    h.dir.Write("ONE.BIN", "game one");
    const RestingState before = h.fixture.Resting();
    // RET at each prompt: type-ahead would be swallowed by the ESC test.
    AnswerYesKeySource yes;
    h.Keys().SetSource(&yes);
    const ProgramRun run = h.Run({"A", "B"});
    h.fixture.machine.GetClock().Advance(NANOS_PER_SECOND);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(h.fixture.Resting(), before);
    EXPECT_EQ(h.fixture.machine.GetDos().OpenFiles(), 0u);
    ASSERT_EQ(organiser.Store().Streams().size(), 1u) << run.out;
    EXPECT_EQ(organiser.Store().Streams()[0], (Bytes{'D', 'A', 'T', 'A', '\r', '\n', 0x1A}));
    ASSERT_EQ(organiser.Store().Files().size(), 1u);
    EXPECT_EQ(organiser.Store().Files()[0].first, "S1:ONE.BIN");
}

}  // namespace
