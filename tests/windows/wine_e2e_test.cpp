// hakobu.exe (make windows) under wine, driven as a user drives it: with the
// built-in organiser it prints the same console bytes, ends with the same
// exit code and leaves the same kept files as the Linux build on both
// machines and in both encodings; over TCP and over a COM port (a wine
// device symlinked to a pseudo-terminal) hakobu-organiser keeps what was
// sent; typed at a terminal, RET sends, ESC aborts and Ctrl-C ends the run
// with the terminal put back. Skipped without wine, without the Windows
// build or its wine prefix (make windows-test makes both).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "emulator/dos_names.h"
#include "tests/support/background_process.h"
#include "tests/support/deaf_listener.h"
#include "tests/support/dosbox_session.h"
#include "tests/support/files.h"
#include "tests/support/help_text.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string WINDOWS_BUILD = std::string(HAKOBU_SOURCE_DIR) + "/build-win";
const std::string EXE = WINDOWS_BUILD + "/hakobu.exe";
const std::string PREFIX = WINDOWS_BUILD + "/wine-prefix";
const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
const std::string PROMPT = "転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）";
const std::string ABORTED = "*** 中断 ***";
const char* const SAMPLE_FILES[] = {"PHONE.QDK", "SCHEDULE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"};
constexpr int START_MS = 5000;

std::string Wine() {
    std::string path = Capture("command -v wine");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// A wineserver started by a run would inherit its output pipe and hold it
// open for seconds after the run: before each run one is started here,
// detached, to stay a minute past its last client (one already up is told
// so instead).
void StartWineServer() {
    const int started = std::system(("WINEPREFIX=" + Quote(PREFIX) + " timeout -k 5 30 flock -w 30 -o " +
                                     Quote(PREFIX + "/.server") + " wineserver -p60 </dev/null >/dev/null 2>&1")
                                        .c_str());
    (void)started;
}

// Why the table cannot run here, or nothing when it can.
std::string Missing() {
#if defined(__SANITIZE_ADDRESS__)
    return "the Windows table runs in the plain build only (it tests hakobu.exe, not this build)";
#endif
    if (Wine().empty()) return "wine is not installed";
    if (!std::filesystem::exists(EXE)) return "no " + EXE + " (make windows)";
    if (!std::filesystem::exists(PREFIX)) return "no wine prefix " + PREFIX + " (make windows-test makes it)";
    StartWineServer();
    return "";
}

const std::vector<std::pair<std::string, std::string>> WINE_ENV = {{"WINEPREFIX", PREFIX}, {"WINEDEBUG", "-all"}};

HakobuRun RunWindows(std::vector<std::string> args, const std::string& keys, const std::string& dir,
                     int timeoutSeconds = HakobuRunOptions().timeoutSeconds) {
    HakobuRunOptions options;
    options.binary = Wine();
    options.env = WINE_ENV;
    options.stdinBytes = keys;
    options.workDir = dir;
    options.timeoutSeconds = timeoutSeconds;
    args.insert(args.begin(), EXE);
    StartWineServer();
    return RunHakobu(args, options);
}

// A run with the built-in organiser takes about a second under wine.
HakobuRun RunWindowsBuiltIn(const std::vector<std::string>& args, const std::string& keys, const std::string& dir) {
    constexpr int RUN_SECONDS = 30;
    return RunWindows(args, keys, dir, RUN_SECONDS);
}

HakobuRun RunLinux(const std::vector<std::string>& args, const std::string& keys, const std::string& dir) {
    return RunHakobu(args, keys, dir);
}

// Every file under a folder, by its name there, with its bytes.
std::vector<std::pair<std::string, std::string>> Kept(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.emplace_back(entry.path().filename().string(), ReadFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

void WriteSamples(const ScratchDir& dir) {
    for (const char* f : SAMPLE_FILES) dir.Write(f, ReadFile(SAMPLES + f));
}

struct BuiltInCase {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
};

const BuiltInCase BUILT_IN_CASES[] = {
    {"data file sent", {"PHONE"}, "\r"},
    {"one skipped, one sent", {"PHONE", "SCHEDULE"}, "S\r"},
    {"add-in uploaded", {"GAMES"}, "\r"},
    {"ESC at the prompt", {"PHONE"}, "\x1B"},
    {"input that runs out", {"PHONE", "SCHEDULE"}, "\r"},
    {"a name in Japanese", {"電話帳"}, "\r"},
    {"missing file", {"PHONE", "LOST"}, "\r"},
    {"refused three times", {"--yes", "--organiser-fault=nak-always:3", "GAMES"}, ""},
    {"a bad sector in a Japanese name", {"--disk-fault=電話帳.QDK:100", "電話帳"}, "\r"},
    {"a capture", {"--capture=捕捉.txt", "SCHEDULE", "GAMES"}, "\r\r"},
    {"organiser falls silent, given up", {"--yes", "--organiser-fault=silent-after:2", "GAMES"}, ""},
};

// The machine and the console encoding.
class BuiltInOrganiser : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(BuiltInOrganiser, SameBytesExitAndKeptFilesAsTheLinuxBuild) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    const auto [machine, encoding] = GetParam();
    for (const BuiltInCase& c : BUILT_IN_CASES) {
        SCOPED_TRACE(c.name);
        ScratchDir linux, windows;
        for (const ScratchDir* dir : {&linux, &windows}) {
            WriteSamples(*dir);
            dir->Write("電話帳.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
        }
        std::vector<std::string> args = {std::string("--machine=") + machine, std::string("--encoding=") + encoding,
                                         "--organiser-dir=got"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HakobuRun expected = RunLinux(args, c.keys, linux.Path());
        const HakobuRun run = RunWindowsBuiltIn(args, c.keys, windows.Path());
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);
        EXPECT_EQ(run.exitCode, expected.exitCode);
        EXPECT_EQ(Kept(windows.Path() + "/got"), Kept(linux.Path() + "/got"));
        const std::string capture = "/捕捉.txt";
        if (std::filesystem::exists(linux.Path() + capture)) {
            EXPECT_EQ(ReadFile(windows.Path() + capture), ReadFile(linux.Path() + capture));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MachinesAndEncodings, BuiltInOrganiser,
                         ::testing::Combine(::testing::Values("at", "pc98"), ::testing::Values("utf-8", "sjis")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param)[0] == 'u' ? "Utf8" : "Sjis");
                         });

TEST(WindowsBuild, RunIsNotInThisBuild) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    WriteSamples(dir);
    const HakobuRun run = RunWindowsBuiltIn({"--run=HAKOBU.COM", "PHONE"}, "\r", dir.Path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--run is not in this build"), std::string::npos) << run.err;
}

TEST(WindowsBuild, HelpFitsEightyColumnsAndListsOnlyWhatThisBuildHas) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    const HakobuRun run = RunWindowsBuiltIn({"--help"}, "", dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    ExpectHelpOffers(run.out, {HAKOBU_OPTIONS, HAKOBU_STATUSES, {"--run", "\n  4 "}});
}

// hakobu-organiser at the far end of a real line: over TCP (the nullmodem
// framing, or RFC 2217 to its server), or on a pseudo-terminal that wine
// shows as a COM port.
class FarOrganiser {
public:
    FarOrganiser(const ScratchDir& dir, const std::string& kind, const std::string& port,
                 const std::vector<std::string>& faults) {
        const std::string line = kind == "tcp"       ? "--line=listen:127.0.0.1:0"
                                 : kind == "rfc2217" ? "--line=rfc2217-listen:127.0.0.1:0"
                                                     : "--line=pty";
        std::vector<std::string> args = {line, "--dir=got"};
        args.insert(args.end(), faults.begin(), faults.end());
        organiser_ =
            std::make_unique<BackgroundProcess>(ORGANISER_BINARY, args, dir.Path(), dir.Path() + "/organiser.err");
        const std::string printed = organiser_->ReadLine(START_MS);
        if (kind != "com") {
            line_ = printed;
            return;
        }
        // A COM port is a device symlink in the prefix; COM10 and above
        // only answer to \\.\COMn.
        device_ = PREFIX + "/dosdevices/" + port;
        std::filesystem::remove(device_);
        std::filesystem::create_symlink(printed, device_);
        line_ = port == "com7" ? "COM7" : "\\\\.\\" + std::string("COM") + port.substr(3);
    }
    ~FarOrganiser() {
        if (!device_.empty()) std::filesystem::remove(device_);
    }
    const std::string& Line() const { return line_; }
    std::string Err() const { return organiser_->Err(); }
    // Killed, its end of the line going with it.
    void Kill() const { organiser_->Signal(SIGKILL); }

private:
    std::unique_ptr<BackgroundProcess> organiser_;
    std::string line_;
    std::string device_;
};

// What the organiser kept under name once it has written it all (it takes
// the last bytes off the line a little after hakobu has ended).
std::string KeptWhenComplete(const ScratchDir& dir, const std::string& name, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string kept = dir.Read(name);
    while (kept.size() < size && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kept = dir.Read(name);
    }
    return kept;
}

struct RealLineCase {
    const char* name;
    const char* kind;
    std::vector<std::string> faults;
    int exitCode;
    bool kept;
    const char* saysOnStderr;
};

const RealLineCase REAL_LINE_CASES[] = {
    {"TCP", "tcp", {}, 0, true, ""},
    {"TCP, every packet refused", "tcp", {"--organiser-fault=nak-always:1"}, 3, false, ""},
    {"RFC 2217", "rfc2217", {}, 0, true, ""},
    {"COM port without modem lines", "com", {}, 0, true, "reports no modem lines"},
};

TEST(WindowsRealLines, TheFarEndKeepsWhatWasSent) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const RealLineCase& c : REAL_LINE_CASES) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteSamples(dir);
        const FarOrganiser organiser(dir, c.kind, "com7", c.faults);
        const HakobuRun run = RunWindows({"--yes", "--line=" + organiser.Line(), "PHONE", "GAMES"}, "", dir.Path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err << organiser.Err();
        EXPECT_NE(run.err.find(c.saysOnStderr), std::string::npos) << run.err;
        if (!c.kept) continue;
        // GAMES goes first: its files, then PHONE's stream.
        const std::string stream = SampleStream("PHONE.QDK");
        EXPECT_EQ(KeptWhenComplete(dir, "got/stream-001.dat", stream.size()), stream) << organiser.Err();
        EXPECT_EQ(dir.Read("got/PUZZLE.ADD"), ReadFile(SAMPLES + "PUZZLE.ADD"));
        EXPECT_EQ(dir.Read("got/QUIZ.ADD"), ReadFile(SAMPLES + "QUIZ.ADD"));
    }
}

// A COM port that fails mid-transfer (the pseudo-terminal behind it hangs
// up as its organiser is killed) ends the transfer at once, as on Linux:
// one line naming the port, the run's summary, exit 3.
TEST(WindowsRealLines, AComPortThatFailsEndsTheTransfer) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    dir.Write("BIG.QDK", "QDK,T,\"big\"\r\n" + std::string(20000, 'b'));
    const FarOrganiser organiser(dir, "com", "com7", {});
    for (const auto& [name, value] : WINE_ENV) ::setenv(name.c_str(), value.c_str(), 1);
    BackgroundProcess hakobu(Wine(), {EXE, "--yes", "--line=" + organiser.Line(), "BIG"}, dir.Path(),
                             dir.Path() + "/h.err");
    ASSERT_TRUE(WaitUntil([&] { return !dir.Read("got/.stream.part").empty(); }, 30000)) << hakobu.Err();
    organiser.Kill();
    EXPECT_EQ(hakobu.Wait(30000), 3) << hakobu.Err();
    // After the port's note (a pseudo-terminal has no modem lines), one line.
    std::string err = hakobu.Err();
    const std::string note =
        "hakobu: COM7 reports no modem lines (Request not supported); CTS, DSR and DCD are taken as on\n";
    if (err.rfind(note, 0) == 0) err.erase(0, note.size());
    // (the error's text is the system's)
    const std::regex said("hakobu: COM7: [^\n]+; the transfer is stopped\nhakobu: 0 sent, 1 failed\n");
    EXPECT_TRUE(std::regex_match(err, said)) << err;
}

// A connect that nothing answers is given up after --give-up seconds, as
// on Linux, not left to the system's own time-out.
TEST(WindowsRealLines, AConnectNothingAnswersIsGivenUp) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    dir.Write("PHONE.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
    const DeafListener deaf;
    const HakobuRun run =
        RunWindows({"--yes", "--give-up=2", "--line=tcp:" + deaf.Address(), "PHONE"}, "", dir.Path(), 30);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "hakobu: waiting for the connection to " + deaf.Address() +
                           "\nhakobu: gave up waiting for the connection to " + deaf.Address() +
                           " after 2 s (--give-up=2)\n");
}

// At the console, ESC ends a wait for a connect that nothing answers (and
// for a peer on listen:), as at a Linux terminal: exit 0, said so; Ctrl-C
// ends it as a stop, 130.
TEST(WindowsAtATerminalWait, EscOrCtrlCEndsAConnectNothingAnswers) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* key;
        const char* exit;
        const char* said;  // after the wait's own line
    } cases[] = {{"Escape", "EXIT=0", "hakobu: ESC pressed; no longer waiting for the connection to "},
                 {"C-c", "EXIT=130", "hakobu: stopped by Interrupt"}};
    ScratchDir dir;
    dir.Write("PHONE.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
    const DeafListener deaf;
    const std::string waiting = "hakobu: waiting for the connection to " + deaf.Address() + "\n";
    TmuxSession tmux(dir.Path());
    size_t waits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        StartWineServer();
        tmux.Type("export LC_ALL=C.UTF-8 WINEPREFIX=" + Quote(PREFIX) + " WINEDEBUG=-all; " + Quote(Wine()) + " " +
                  Quote(EXE) + " --quiet --line=tcp:" + deaf.Address() + " PHONE; echo \"EXIT=$? \"wait\"\"ed");
        tmux.Press("Enter");
        ASSERT_TRUE(tmux.WaitFor(waiting, ++waits)) << tmux.Screen();
        tmux.Press(c.key);
        ASSERT_TRUE(tmux.WaitFor(std::string(c.exit) + " waited")) << tmux.Screen();
        const std::string said = c.key == std::string("Escape") ? c.said + deaf.Address() : c.said;
        EXPECT_NE(tmux.Screen().find(waiting + said + "\n" + c.exit + " waited\n"), std::string::npos) << tmux.Screen();
    }
}

std::string DataFile(size_t bytes) {
    std::string text = "QDK,T,\"real\"\r\n";
    for (size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + i % 23);
    return text;
}

class WindowsAtATerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsAtATerminal, ReturnSendsEscapeAbortsCtrlCEndsAndPutsTheTerminalBack) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    dir.Write("SMALL.QDK", DataFile(1500));
    dir.Write("BIG.QDK", DataFile(20000));
    const FarOrganiser organiser(dir, GetParam(), "com12", {});
    TmuxSession tmux(dir.Path());
    tmux.Type("export LC_ALL=C.UTF-8 WINEPREFIX=" + Quote(PREFIX) + " WINEDEBUG=-all; stty -a > before.txt");
    tmux.Press("Enter");
    size_t prompts = 0;
    const auto start = [&](const std::string& file, const std::string& label) {
        StartWineServer();
        // --quiet: wine's console on a terminal does not follow the status
        // line's cursor moves, and the screen would be read wrong.
        tmux.Type(Quote(Wine()) + " " + Quote(EXE) + " --quiet " + Quote("--line=" + organiser.Line()) + " " + file +
                  "; echo \"EXIT=$? \"" + label);
        tmux.Press("Enter");
        ASSERT_TRUE(tmux.WaitFor(PROMPT, ++prompts)) << tmux.Screen() << organiser.Err();
    };
    start("SMALL", "sent");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 sent")) << tmux.Screen() << organiser.Err();
    const std::string stream = StreamOf(DataFile(1500));
    EXPECT_EQ(KeptWhenComplete(dir, "got/stream-001.dat", stream.size()), stream);

    start("BIG", "aborted");
    const size_t dots = Count(tmux.Screen(), ".");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor(".", dots + 2)) << tmux.Screen();  // under way
    tmux.Press("Escape");
    ASSERT_TRUE(tmux.WaitFor("EXIT=3 aborted")) << tmux.Screen();
    EXPECT_EQ(Count(tmux.Screen(), ABORTED), 1u) << tmux.Screen();

    start("SMALL", "stopped");
    tmux.Press("C-c");
    ASSERT_TRUE(tmux.WaitFor("EXIT=130 stopped")) << tmux.Screen();
    tmux.Type("stty -a > after.txt; echo SETTINGS\"\"-KEPT");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("SETTINGS-KEPT")) << tmux.Screen();
    EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
}

INSTANTIATE_TEST_SUITE_P(Lines, WindowsAtATerminal, ::testing::Values("tcp", "com"),
                         [](const auto& info) { return std::string(info.param) == "tcp" ? "Tcp" : "ComPort"; });

}  // namespace
