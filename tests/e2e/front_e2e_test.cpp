// The built hakobu as a user runs it: the exact console bytes (Shift-JIS
// with --encoding=sjis), the exit code, the host's own messages on stderr.
#include <gtest/gtest.h>

#include <filesystem>

#include "emulator/dos_names.h"
#include "tests/support/help_text.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"

namespace {

const std::string RULE = std::string(50, '-') + "\n";
// The expected texts are kept in UTF-8, and tests that run with --encoding=sjis pass them through
// Sjis before comparing.
const std::string PROMPT_UTF8 = "転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）";

// The block shown for a data file. The title is the third field of the QDK line and the category
// follows from its second: in these tests T gives 電話帳, S gives スケジュール and M gives 名刺管理. An add-in
// (P) shows the text of its first listed file instead, so its block is not built here.
std::string DataBlock(const std::string& title, const std::string& category) {
    return "\n【" + title + "】\n" + RULE + "「" + category + "」のデータを転送します.\n" + RULE;
}

// The Shift-JIS bytes of a block and its prompt, answered.
std::string Offered(const std::string& blockUtf8) { return Sjis(blockUtf8 + PROMPT_UTF8 + "\n"); }

// The option goes in front so that it stays an option whatever the caller's list holds. `args` is
// a copy, so a table's own list is left as it was. With no keys the program finds its input at an
// end.
HakobuRun RunSjis(const ScratchDir& dir, std::vector<std::string> args, const std::string& keys = "") {
    args.insert(args.begin(), "--encoding=sjis");
    return RunHakobu(args, keys, dir.Path());
}

// Each test gets a fresh folder with two data files and one add-in. Their texts are Shift-JIS on
// disk, as the DOS program reads them, and the add-in lists a text to show and one binary to send.
class FrontE2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("PHONE.QDK", Sjis("QDK,T,\"電話帳の見本\"\r\n\"山田\",\"03-1234-5678\"\r\n"));
        dir.Write("PLAN.QDK", Sjis("QDK,S,\"予定\"\r\n\"2026/12/24\",\"18:00\"\r\n"));
        dir.Write("GAME.QDK", "QDK,P,\"Games\"\r\nGAME.TXT\r\nONE.BIN\r\n");
        dir.Write("GAME.TXT", Sjis("遊び方\r\nRETで送ります\r\n"));
        // The explicit length of 4 is needed because the first byte is a NUL, which would
        // otherwise end the string at once.
        dir.Write("ONE.BIN", std::string("\x00\x01\x1A\xFF", 4));
    }
    ScratchDir dir;
};

TEST_F(FrontE2e, NoArgumentAndMissingFileEndWithExitCode1) {
    HakobuRun run = RunSjis(dir, {});
    EXPECT_EQ(run.out, Sjis("\a使い方: HAKOBU QDKファイル名 ...\n"));
    EXPECT_EQ(run.exitCode, 1);

    // Both NONE1 and NONE2 are missing, yet only NONE2 is named: the arguments are taken from the
    // last one back and the first one missing ends the run. PHONE, which exists, is never offered.
    run = RunSjis(dir, {"NONE1", "PHONE", "NONE2"});
    EXPECT_EQ(run.out, Sjis("\aNONE2.QDK が見つかりません!\n"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
}

TEST_F(FrontE2e, ValidationMessagesStopBeforeAnyPrompt) {
    // Each file breaks one rule: a first field that is not QDK, an unsupported type letter, and a
    // listed file that is absent. LOST.QDK's other two names exist in the fixture, so the message
    // can only be about LOST.BIN.
    dir.Write("BAD.QDK", "QDX,T\n");
    dir.Write("ODD.QDK", "QDK,Z,\"x\"\n");
    dir.Write("LOST.QDK", "QDK,P,\"x\"\nGAME.TXT\nONE.BIN\nLOST.BIN\n");
    const std::pair<const char*, std::string> cases[] = {
        {"BAD", "BAD.QDK: QDKﾌｧｲﾙではありません!\n"},
        {"ODD", "ODD.QDK: 対応していないQDKﾌｧｲﾙです!\n"},
        {"LOST", "LOST.QDK: LOST.BIN が見つかりません!\n"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // A Return is waiting and PHONE is valid, so a run that offered anything before checking
        // would show a block and a prompt in its output.
        const HakobuRun run = RunSjis(dir, {"PHONE", name}, "\r");
        EXPECT_EQ(run.out, Sjis(message));
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST_F(FrontE2e, EscAtTheFirstPromptAndClosedInputBothStop) {
    // The empty string is an input that ends before any key. It must look just like ESC: PLAN,
    // named last, is offered first, PHONE is not offered at all, and the exit code is 0 because a
    // refusal is no failure.
    for (const std::string keys : {"\x1b", ""}) {
        SCOPED_TRACE(keys.empty() ? "closed input" : "ESC");
        const HakobuRun run = RunSjis(dir, {"PHONE", "PLAN"}, keys);
        EXPECT_EQ(run.out, Offered(DataBlock("予定", "スケジュール")));
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(FrontE2e, SkipsInReverseOrderShowingBothHeaderBlocks) {
    // One key in each case, since the prompt takes both s and S. GAME is offered first, so the
    // add-in's block comes ahead of the data file's.
    const HakobuRun run = RunSjis(dir, {"PHONE", "GAME"}, "sS");
    const std::string addIn = "\n【Games】\n" + RULE + "遊び方\nRETで送ります\n" + RULE;
    EXPECT_EQ(run.out, Offered(addIn) + Offered(DataBlock("電話帳の見本", "電話帳")));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(FrontE2e, Utf8ConsoleRendersThePrompt) {
    // PLAN.QDK holds Shift-JIS on disk, so the title has to be converted on its way out. The
    // expected text is therefore compared without Sjis.
    const HakobuRun run = RunHakobu({"--encoding=utf-8", "PLAN"}, "S", dir.Path());
    EXPECT_EQ(run.out, DataBlock("予定", "スケジュール") + PROMPT_UTF8 + "\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(FrontE2e, AutoEncodingFollowsTheLocale) {
    HakobuRunOptions options;
    options.workDir = dir.Path();
    options.stdinBytes = "S";
    // No locale (containers, ssh without one) reads as UTF-8 too.
    for (const char* locale : {"C.UTF-8", "C", ""}) {
        SCOPED_TRACE(locale);
        // All three variables are set so that the locale of the machine running the tests cannot
        // decide the result. An empty LC_ALL counts as unset, so the last round has no locale
        // named at all.
        options.env = {{"LC_ALL", locale}, {"LANG", ""}, {"LC_CTYPE", ""}};
        const HakobuRun run = RunHakobu({"PLAN"}, options);
        EXPECT_EQ(run.out, DataBlock("予定", "スケジュール") + PROMPT_UTF8 + "\n");
    }
}

TEST_F(FrontE2e, ConfirmedFilesAreSentToTheOrganiser) {
    dir.MakeDir("kept");
    const HakobuRun run =
        RunHakobu({"--yes", "--encoding=sjis", "--organiser-dir=kept", "PLAN", "PHONE"}, "", dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    // What follows each block under --yes: the prompt with its line ended, a blank line, and one
    // progress dot, as both files are short.
    const std::string sent = Sjis(PROMPT_UTF8 + "\n\n") + ".\n";
    EXPECT_EQ(run.out,
              Sjis(DataBlock("電話帳の見本", "電話帳")) + sent + Sjis(DataBlock("予定", "スケジュール")) + sent);
    // Streams are numbered in the order sent, not the order named: PHONE stands last on the
    // command line and becomes stream-001. The QDK line is not part of the stream, which holds the
    // data lines and a closing 1Ah.
    EXPECT_EQ(dir.Read("kept/stream-001.dat"), Sjis("\"山田\",\"03-1234-5678\"\r\n") + "\x1A");
    EXPECT_EQ(dir.Read("kept/stream-002.dat"), Sjis("\"2026/12/24\",\"18:00\"\r\n") + "\x1A");
}

TEST_F(FrontE2e, FailedTransferPrintsTheClosingMessageAndOffersNoMore) {
    // PLAN is offered first and gets the only key. The expected output ends with the closing
    // message, so a second block for PHONE would fail the comparison.
    const HakobuRun run = RunHakobu({"--encoding=sjis", "--organiser-fault=no-cts", "PHONE", "PLAN"}, "\r", dir.Path());
    EXPECT_EQ(run.exitCode, 3);
    const std::string expected = Offered(DataBlock("予定", "スケジュール")) + "\n" +
                                 Sjis("\a*** 通信エラー ***\n\n※ﾃﾞｨｵﾗは「中断」ｷｰで受信状態を解除して下さい.\n");
    EXPECT_EQ(run.out, expected);
}

// The codes pinned down here are 0 for a run that went as the user chose, with skips, ESC and
// input that ran out included, 1 for files missing or invalid, 2 for a bad option and 3 for a
// transfer that failed or was aborted.
TEST_F(FrontE2e, ExitCodeTellsHowTheRunEnded) {
    dir.Write("BAD.QDK", "QDX,T\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string keys;
        int code;
    };
    // Keys are used up in the order of the offers, last file first: "S\r" skips PLAN and sends
    // PHONE. In "\r\x1b" the Return starts the transfer and the ESC is read while it runs. In the
    // last case GAME, named first, is offered last, so PHONE goes ahead of the add-in that fails.
    const Case cases[] = {
        {"all sent", {"--yes", "PHONE", "PLAN"}, "", 0},
        {"one sent, one skipped", {"PHONE", "PLAN"}, "S\r", 0},
        {"ESC at the first prompt", {"PHONE", "PLAN"}, "\x1b", 0},
        {"input ran out at the second prompt", {"PHONE", "PLAN"}, "S", 0},
        {"no file named", {}, "", 1},
        {"missing file", {"NONE"}, "\r", 1},
        {"invalid file", {"PHONE", "BAD"}, "\r", 1},
        {"bad option", {"--bogus", "PHONE"}, "\r", 2},
        {"stream failed", {"--yes", "--organiser-fault=stop-after:10", "PHONE"}, "", 3},
        {"stream aborted with ESC", {"PHONE"}, "\r\x1b", 3},
        {"add-in refused", {"--yes", "--organiser-fault=nak-always:3", "GAME"}, "", 3},
        {"add-in aborted with ESC", {"GAME"}, "\r\x1b", 3},
        {"second of two failed after the first was sent",
         {"--yes", "--organiser-fault=reply:NG", "GAME", "PHONE"},
         "",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HakobuRun run = RunSjis(dir, c.args, c.keys);
        EXPECT_EQ(run.exitCode, c.code) << run.out << run.err;
    }
}

TEST(FrontOptions, HelpVersionAndBadOptions) {
    HakobuRun run = RunHakobu({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"--machine=at|pc98", "--line=organiser", "--encoding=auto|sjis|utf-8", "--yes", "--organiser-dir=DIR",
          "--capture=FILE", "--organiser-fault=FAULT", "--help", "--version"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    run = RunHakobu({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 matches only at the very start, so this means "begins with". The
    // version number itself is left open.
    EXPECT_EQ(run.out.rfind("hakobu ", 0), 0u);
    EXPECT_NE(run.out.find("\nx86 core for --run: Unicorn 2."), std::string::npos) << run.out;

    EXPECT_EQ(RunHakobu({"-h"}).out, RunHakobu({"--help"}).out);

    // Each text is the start of the message after "hakobu: ". The entries for --organiser-fault
    // stop after the colon, which leaves the wording of the detail free.
    const std::pair<const char*, const char*> bad[] = {
        {"--machine=vax", "--machine takes at or pc98, not 'vax'"},
        {"--bogus", "unknown option '--bogus'"},
        {"-x", "unknown option '-x'"},
        {"--yes=1", "--yes takes no value"},
        {"--encoding", "--encoding needs a value"},
        {"--line=nowhere", "--line takes organiser"},
        {"--organiser-fault=nonsense", "--organiser-fault: "},
        {"--organiser-fault=,", "--organiser-fault: "},
        {"--organiser-fault=a,,b", "--organiser-fault: "},
    };
    for (const auto& [option, named] : bad) {
        SCOPED_TRACE(option);
        // The option stands after a file name on purpose, since options count there too. No
        // scratch folder is needed, because the run ends before PHONE is looked for.
        run = RunHakobu({"PHONE", option});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(std::string("hakobu: ") + named, 0), 0u) << run.err;
        // One line, ending with the pointer to the help.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("; try 'hakobu --help'\n"), std::string::npos) << run.err;
    }
}

// This build has the x86 core: --run and its exit status 4 are in.
TEST(FrontOptions, HelpFitsEightyColumnsWithEveryOptionAndExitStatus) {
    const HakobuRun run = RunHakobu({"--help"});
    HelpOffers offers{HAKOBU_OPTIONS, HAKOBU_STATUSES, {}};
    // The option and the status that come with the x86 core are added to the shared lists, so that
    // the help is checked for them as well.
    offers.options.push_back("--run");
    offers.statuses.push_back("4");
    ExpectHelpOffers(run.out, offers);
}

TEST(FrontOptions, TheOrganiserProgramHasHelpVersionAndOneLineForABadArgument) {
    HakobuRunOptions organiser;
    organiser.binary = std::string(HAKOBU_BINARY) + "-organiser";
    HakobuRun run = RunHakobu({"--help"}, organiser);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: hakobu-organiser", 0), 0u) << run.out;
    EXPECT_EQ(RunHakobu({"-h"}, organiser).out, run.out);
    run = RunHakobu({"--version"}, organiser);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("hakobu-organiser ", 0), 0u) << run.out;
    // --dir=x is a valid option, so the error has to be about the second one. The message names
    // the option without its value: '--bogus', not '--bogus=1'.
    run = RunHakobu({"--dir=x", "--bogus=1"}, organiser);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "hakobu-organiser: unknown option '--bogus'; try 'hakobu-organiser --help'\n");
}

TEST(FrontOptions, OrganiserOptionsWithARealLineAreRefusedBeforeAnythingIsMade) {
    ScratchDir dir;
    for (const char* option : {"--organiser-dir=kept", "--organiser-fault=no-cts"}) {
        SCOPED_TRACE(option);
        HakobuRunOptions options;
        options.workDir = dir.Path();
        // PHONE does not exist in this folder. Exit code 2 rather than 1 therefore shows that the
        // clash of options is found before the files are looked at.
        const HakobuRun run = RunHakobu({"--line=tcp:127.0.0.1:9", option, "PHONE"}, options);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("is for the built-in organiser"), std::string::npos) << run.err;
    }
    // Checked once after both runs, as neither may leave the organiser's folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/kept"));
}

TEST(FrontOptions, DoubleDashEndsTheOptions) {
    ScratchDir dir;
    dir.Write("--yes.QDK", "QDK,T,\"Dash\"\n");
    // After the double dash, --yes is a file name and gets .QDK added. Read as an option it would
    // leave no file named, and the run would end with 1 instead of offering the block.
    const HakobuRun run = RunHakobu({"--encoding=sjis", "--", "--yes"}, "S", dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Offered(DataBlock("Dash", "電話帳")));
}

TEST(FrontOptions, Pc98MachineRunsTheSameDialogue) {
    ScratchDir dir;
    dir.Write("A.QDK", "QDK,M,\"Cards\"\n");
    // The expected bytes are built by the same helpers as for the default machine, so a difference
    // in the dialogue on pc98 shows here. ESC ends the run before any transfer.
    const HakobuRun run = RunHakobu({"--machine=pc98", "--encoding=sjis", "A"}, "\x1b", dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Offered(DataBlock("Cards", "名刺管理")));
}

TEST(FrontNames, Utf8NamesOnTheCommandLineReachShiftJisDosNames) {
    ScratchDir dir;
    dir.Write("住所録.QDK", "QDK,T,\"x\"\n");
    HakobuRun run = RunHakobu({"--encoding=sjis", "住所録"}, "\x1b", dir.Path());
    // ESC at a prompt gives 0 and a missing file gives 1, so 0 here means that the file with the
    // Japanese name was found.
    EXPECT_EQ(run.exitCode, 0);
    run = RunHakobu({"--encoding=sjis", "無い"}, "", dir.Path());
    // The missing name makes the whole round trip: UTF-8 on the command line, a DOS name inside,
    // and Shift-JIS again in the program's message.
    EXPECT_EQ(run.out, Sjis("\a無い.QDK が見つかりません!\n"));
}

// A refusal the program's message leaves a person guessing at gets one line
// more on stderr; the program's own bytes are as they were.
TEST(FrontNames, RefusalsSayWhatTheProgramsMessageLeavesOut) {
    ScratchDir dir;
    const std::string phone = "QDK,T,\"x\"\r\n";
    dir.Write("sub/PHONE.QDK", phone);
    dir.Write("sub/GAMES.QDK", "QDK,P,\"g\"\r\nGAMES.TXT\r\n");
    dir.Write("sub/GAMES.TXT", "text\r\n");
    dir.Write("BLANK.QDK", "QDK,P,\"b\"\r\nSHOW.TXT\r\n\r\n");
    dir.Write("EDGE.QDK", "QDK,P,\"e\"\r\nSHOW.TXT \r\n");
    dir.Write("SHOW.TXT", "shown\r\n");
    struct Case {
        const char* name;
        std::string out;
        std::string err;
    };
    // `out` is the program's own message and `err` the host's added line. In the first case the
    // dot in "./sub" already counts as an extension, so no .QDK is added. In the second .QDK is
    // added and the file found, but its list is looked up in the current folder. NONE needs no
    // hint, so its `err` is empty.
    const Case cases[] = {
        {"./sub/PHONE", "\a./sub/PHONE が見つかりません!\n",
         "hakobu: did you mean './sub/PHONE.QDK'? (a dot in a folder's name keeps \".QDK\" from being added, as "
         "on DOS)\n"},
        {"sub/GAMES", "sub/GAMES.QDK: GAMES.TXT が見つかりません!\n",
         "hakobu: line 2 of 'sub/GAMES.QDK' names 'GAMES.TXT', looked for in the current folder (not the "
         "add-in's), as on DOS; 'sub/GAMES.TXT' is there: run hakobu in 'sub/'\n"},
        {"BLANK", "BLANK.QDK:  が見つかりません!\n",
         "hakobu: line 3 of 'BLANK.QDK' is empty: an add-in's list names a file on each line\n"},
        {"EDGE", "EDGE.QDK: SHOW.TXT  が見つかりません!\n",
         "hakobu: line 2 of 'EDGE.QDK' names 'SHOW.TXT ', which ends in a blank, looked for in the current folder "
         "(not the add-in's), as on DOS\n"},
        {"PHONE.QDK ", "\aPHONE.QDK  が見つかりません!\n",
         "hakobu: the name not found is 'PHONE.QDK ', which ends in a blank\n"},
        {"NONE", "\aNONE.QDK が見つかりません!\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HakobuRun run = RunHakobu({"--encoding=utf-8", "--yes", c.name}, "", dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// The files are checked before the line is opened: a run that cannot send
// never waits for a peer, never connects, and leaves no capture.
TEST(FrontNames, FilesAreCheckedBeforeTheLineIsOpened) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"x\"\r\n");
    // Nobody connects to the listening line, and port 0 lets the system pick a free port. A run
    // that opened it before checking would wait for a peer.
    for (const char* line : {"--line=listen:127.0.0.1:0", "--line=tcp:127.0.0.1:9", "--line=organiser"}) {
        SCOPED_TRACE(line);
        HakobuRunOptions options;
        options.workDir = dir.Path();
        // Bounds that wait, so a wrong order fails this test instead of hanging the suite.
        options.timeoutSeconds = 20;
        const HakobuRun run =
            RunHakobu({"--encoding=utf-8", "--yes", "--capture=cable.txt", line, "PHONE", "NONE"}, options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "\aNONE.QDK が見つかりません!\n");
        EXPECT_EQ(run.err, "");
        // PHONE is valid and a capture was asked for, yet no file may appear, since NONE ends the
        // run before anything is recorded.
        EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/cable.txt"));
    }
}

// A system without the CP932 converter (a minimal one) cannot give the
// program its names: said as such, not as a name that cannot be held.
TEST(FrontNames, AMissingShiftJisConverterIsNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test, so in a build with AddressSanitizer the rest is compiled but
    // not run.
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's runtime";
#endif
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"x\"\r\n");
    HakobuRunOptions options;
    options.workDir = dir.Path();
    // The loader puts this library ahead of the C library in the process that is started, and only
    // there, so the test's own conversions still work.
    options.env = {{"LD_PRELOAD", NO_CP932_LIBRARY}};
    const HakobuRun run = RunHakobu({"--yes", "PHONE"}, options);
    // Exit code 1, where a name that Shift-JIS cannot hold gives 2: the fault lies with the system
    // and not with the command line.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "hakobu: this system has no converter between UTF-8 and Shift-JIS (CP932; glibc's gconv modules), "
              "which DOS names and the program's text need\n");
}

// Not at a terminal, a run that ends with a file not sent says so in one
// line (a file skipped with S is the user's choice and needs none); the
// exit code is the program's.
TEST_F(FrontE2e, ARunThatLeavesFilesUnsentSaysSoOnStderr) {
    // The counts follow the order of the offers. In "\r\r" the first Return sends PLAN and the
    // second is swallowed while that transfer runs, so PHONE's prompt finds the input at its end:
    // 1 sent, 1 not offered. In "S\x1b" both files reach a prompt, so none is left as not offered.
    // The last case repeats the first with --quiet, which drops the line but keeps the exit code.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string keys;
        int code;
        std::string err;
    } cases[] = {
        {"no input at all", {"PHONE"}, "", 0, "hakobu: 0 sent, 1 not offered (the input ran out)\n"},
        {"the input ran out at the second prompt",
         {"PHONE", "PLAN"},
         "\r\r",
         0,
         "hakobu: 1 sent, 1 not offered (the input ran out)\n"},
        {"ESC at the first prompt",
         {"PHONE", "PLAN"},
         "\x1b",
         0,
         "hakobu: 0 sent, 1 refused at its prompt (ESC), 1 not offered\n"},
        {"one skipped, then ESC",
         {"PHONE", "PLAN"},
         "S\x1b",
         0,
         "hakobu: 0 sent, 1 skipped, 1 refused at its prompt (ESC)\n"},
        {"a failed transfer",
         {"--yes", "--organiser-fault=reply:NG", "PHONE", "GAME"},
         "",
         3,
         "hakobu: 0 sent, 1 failed, 1 not offered\n"},
        {"every file sent or skipped", {"PHONE", "PLAN"}, "S\r", 0, ""},
        {"--quiet", {"--quiet", "PHONE"}, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HakobuRun run = RunSjis(dir, c.args, c.keys);
        EXPECT_EQ(run.exitCode, c.code);
        EXPECT_EQ(run.err, c.err);
    }
}

// What --check warns about is said before a real send too, one line each,
// in the order the files are offered; --quiet says none of it.
TEST_F(FrontE2e, WarningsOfCheckAreSaidBeforeARealSend) {
    // The literal is split because a hex escape takes every hex digit after it, and "\x1AB" would
    // be read as one number. The data after the QDK line are A, 1Ah, B, LF, C, CR, LF: 7 bytes,
    // with the 1Ah at byte 1 counting from 0, so only the A is kept. One data line ends in LF
    // alone; the QDK line does too but is not counted.
    dir.Write("CUT.QDK",
              "QDK,T,\"x\"\nA\x1A"
              "B\nC\r\n");
    const std::string warnings =
        "hakobu: warning: CUT.QDK: a 1Ah at data byte 1 ends the stream on the organiser: it keeps 1 of the 7 "
        "bytes\n"
        "hakobu: warning: CUT.QDK: 1 line(s) of the data end in LF alone; the organiser expects CR LF\n";
    HakobuRun run = RunSjis(dir, {"--yes", "PHONE", "CUT"});
    // A warning does not stop the run: the file is sent as it is and the exit code stays 0.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, warnings);
    run = RunSjis(dir, {"--yes", "--quiet", "PHONE", "CUT"});
    EXPECT_EQ(run.err, "");
    // With --check the same text is part of the report on stdout, indented and without the
    // "hakobu:" prefix, so it is searched for there rather than compared with the stderr lines.
    run = RunSjis(dir, {"--check", "CUT"});
    EXPECT_NE(run.out.find("  warning: a 1Ah at data byte 1 ends the stream on the organiser: it keeps 1 of the 7 "
                           "bytes\n"),
              std::string::npos)
        << run.out;
}

// A transfer that failed while CTS was off says what to check.
TEST_F(FrontE2e, ACtsWaitThatRanOutSaysWhatToCheck) {
    const HakobuRun run = RunSjis(dir, {"--yes", "--organiser-fault=no-cts", "PHONE"});
    EXPECT_EQ(run.exitCode, 3);
    // The advice comes first and the tally of the run last. Both are the host's own lines; the
    // program's closing message goes to stdout.
    EXPECT_EQ(run.err,
              "hakobu: CTS was off for the last 60 s, so the organiser took nothing more: check that it is in its "
              "receive state (PC link for an add-in) and that the cable carries CTS\n"
              "hakobu: 0 sent, 1 failed\n");
}

// A file argument is shown with its control bytes escaped.
TEST(FrontNames, AFileArgumentNeverDrivesTheTerminal) {
    // ESC ] 0 ; up to BEL is the sequence that sets a terminal's title, and FFh occurs in no UTF-8
    // text. In the message the ESC and the BEL come back as the printable texts \x1b and \x07,
    // while the FFh byte is passed on unchanged. The name is refused like a bad option, with exit
    // code 2.
    const HakobuRun run = RunHakobu({"\x1b]0;PWNED\x07\xff"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "hakobu: '\\x1b]0;PWNED\\x07\xff' has characters that a DOS name in Shift-JIS cannot hold; try "
              "'hakobu --help'\n");
}

}  // namespace
