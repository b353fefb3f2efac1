// hakobu-organiser at the far end of real lines, in real time: every
// transfer is kept whole and apart whatever the line, the PC's program and
// its machine; a transfer left unfinished on a line that stays open ends
// with the cancel key or the release time; an idle peer gives way to a new
// one; a PC killed on a pseudo-terminal leaves the line free; what cannot
// be stored is refused, and the log matches the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lines/nullmodem_framing.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "tests/support/sjis.h"
#include "tests/support/tmux_session.h"
#include "tests/support/tty_state.h"

namespace {

const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
const std::string HAKOBU_COM = std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM";
constexpr int START_MS = 5000;

using Folder = std::map<std::string, std::string>;

Folder FolderOf(const std::string& path) {
    Folder contents;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        contents[entry.path().filename().string()] =
            entry.is_directory() ? "(a folder)" : ReadFile(entry.path().string());
    return contents;
}

class OrganiserOnALine : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"PHONE.QDK", "SCHEDULE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"})
            work.Write(f, ReadFile(SAMPLES + f));
        work.Write("MEMO.QDK", "QDK,R,\"memo\"\r\n" + std::string(700, 'm') + "\r\n");
        WriteBigTransfers(work);
    }

    // Starts the organiser and returns what hakobu's --line takes.
    std::string StartOrganiser(const std::string& line, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--line=" + line, "--dir=" + Got()});
        organiser =
            std::make_unique<BackgroundProcess>(ORGANISER_BINARY, extra, work.Path(), work.Path() + "/organiser.err");
        return organiser->ReadLine(START_MS);
    }
    std::string Got() const { return work.Path() + "/got"; }
    // Whether the organiser's log comes to hold text count times within START_MS.
    bool OrganiserSays(const std::string& text, size_t count = 1) const {
        for (int waited = 0; waited < START_MS; waited += 10) {
            if (Count(organiser->Err(), text) >= count) return true;
            ::usleep(10000);
        }
        return false;
    }
    // Stops the organiser; its log.
    std::string StopOrganiser() {
        organiser->Signal(SIGTERM);
        EXPECT_EQ(organiser->Wait(START_MS), 0);
        return organiser->Err();
    }

    ScratchDir work;
    std::unique_ptr<BackgroundProcess> organiser;
};

struct LineCase {
    const char* name;
    const char* line;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class OrganiserOnEachLine : public OrganiserOnALine, public ::testing::WithParamInterface<LineCase> {};

// Three data files in one --yes run, sent one right after the other: each
// copy is byte-identical and nothing is dropped, on the built-in organiser
// and at the far end of each line, for either machine and for the built-in
// program and HAKOBU.COM alike.
TEST_P(OrganiserOnEachLine, EveryFileOfARunIsKeptWhole) {
    const bool builtIn = GetParam().line == std::string("organiser");
    const std::string line = builtIn ? "--organiser-dir=" + Got() : "--line=" + StartOrganiser(GetParam().line);
    int run = 0;
    for (const char* machine : {"--machine=at", "--machine=pc98"}) {
        for (const bool com : {false, true}) {
            SCOPED_TRACE(std::string(machine) + (com ? " HAKOBU.COM" : " built-in"));
            std::vector<std::string> args = {"--yes", machine, line, "PHONE", "SCHEDULE", "MEMO"};
            if (com) args.insert(args.begin(), "--run=" + HAKOBU_COM);
            const HakobuRun result = RunHakobu(args, "", work.Path());
            EXPECT_EQ(result.exitCode, 0) << result.err;
            ++run;
            if (!builtIn) {
                ASSERT_TRUE(OrganiserSays(", kept\n", 3 * run)) << organiser->Err();
            }
        }
    }
    const std::string log = builtIn ? "kept 12 transfer(s), 0 incomplete, 0 dropped" : StopOrganiser();
    const std::string memo = ReadFile(work.Path() + "/MEMO.QDK");
    const std::string streams[] = {memo.substr(memo.find('\n') + 1) + "\x1A", SampleStream("SCHEDULE.QDK"),
                                   SampleStream("PHONE.QDK")};  // last one first
    Folder expected;
    for (int i = 0; i < 3 * run; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "stream-%03d.dat", i + 1);
        expected[name] = streams[i % 3];
    }
    EXPECT_EQ(FolderOf(Got()), expected);
    EXPECT_EQ(Count(log, "dropped"), 1u) << log;
    EXPECT_NE(log.find("kept 12 transfer(s), 0 incomplete, 0 dropped"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Lines, OrganiserOnEachLine,
                         ::testing::Values(LineCase{"BuiltIn", "organiser"}, LineCase{"Pty", "pty"},
                                           LineCase{"Tcp", "listen:127.0.0.1:0"}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The test plays a PC on a TCP connection that stays open, as an emulator
// does between runs of its DOS program: its port stays open and DTR up.
class Peer {
public:
    explicit Peer(const std::string& line) {
        const int port = std::stoi(line.substr(line.rfind(':') + 1));
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::vector<uint8_t>& bytes) const {
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void SendData(const std::string& text) const {
        std::vector<uint8_t> framed;
        for (const char c : text) {
            const std::vector<uint8_t> one = FrameDataByte(static_cast<uint8_t>(c));
            framed.insert(framed.end(), one.begin(), one.end());
        }
        Send(framed);
    }
    void SendLines(uint8_t lines) const { Send(FrameControlLines(lines)); }

private:
    int fd_ = -1;
    bool connected_ = false;
};

constexpr uint8_t PORT_OPEN = CONTROL_DTR | CONTROL_RTS;

// A stream the PC left unfinished (ESC) on a connection that stays open,
// then the same again: the cancel key (SIGUSR1, here) or the release time
// ends the first, and so does a DTR change queued behind its bytes; the
// second is kept whole under its own number.
TEST_F(OrganiserOnALine, AStreamCutOffOnAnOpenLineIsKeptApartFromTheNext) {
    const std::string cut(600, 'A'), whole = std::string(300, 'B') + "\x1A";
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* why;
    } cases[] = {
        {"SIGUSR1", {}, "(SIGUSR1)"},
        {"release", {"--release=0.5"}, "(released after 0.5 s of quiet)"},
        {"DTR", {}, "(the PC's port closed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Got());
        Peer pc(StartOrganiser("listen:127.0.0.1:0", c.options));
        ASSERT_TRUE(pc.Connected());
        pc.SendLines(PORT_OPEN);
        pc.SendData(cut);
        if (c.why == std::string("(the PC's port closed)")) {
            pc.SendLines(0);  // all in one go, well before the bytes have reached the organiser
            pc.SendLines(PORT_OPEN);
        } else {
            ::usleep(900 * 1000);  // the bytes have come in
            if (c.options.empty()) organiser->Signal(SIGUSR1);
        }
        ASSERT_TRUE(OrganiserSays(std::string("kept incomplete ") + c.why)) << organiser->Err();
        // The PC runs again a moment later (the cancel key listens a quarter
        // of a second for a PC still sending).
        ::usleep(500 * 1000);
        pc.SendData(whole);
        ASSERT_TRUE(OrganiserSays("stream-002.dat, 301 bytes, kept")) << organiser->Err();
        StopOrganiser();
        EXPECT_EQ(FolderOf(Got()), (Folder{{"stream-001-incomplete.dat", cut}, {"stream-002.dat", whole}}));
    }
}

// What has come of a transfer under way is on disk in its part file, not
// held back until the transfer ends.
TEST_F(OrganiserOnALine, ATransferUnderWayIsOnDiskAsItComes) {
    Peer pc(StartOrganiser("listen:127.0.0.1:0"));
    ASSERT_TRUE(pc.Connected());
    pc.SendLines(PORT_OPEN);
    const std::string part = Got() + "/.stream.part", sent(600, 'A');
    pc.SendData(sent);
    std::error_code error;
    for (int waited = 0; waited < START_MS && std::filesystem::file_size(part, error) != sent.size(); waited += 10)
        ::usleep(10000);
    EXPECT_EQ(ReadFile(part), sent);
    organiser->Signal(SIGUSR1);
    ASSERT_TRUE(OrganiserSays("kept incomplete (SIGUSR1)")) << organiser->Err();
    StopOrganiser();
}

// What it says of its own start and end. With --line=tcp: its first line
// is the --line hakobu waits with (listen:); SIGTERM in the middle of a
// stream is what ended the stream (not the peer leaving); and a listener
// it cannot have ends it before it makes its folder or says anything more.
TEST_F(OrganiserOnALine, ItsFirstLineAndItsEndSayWhatHappened) {
    uint16_t port = 0;
    const int listener = LoopbackListener(port);
    ASSERT_GE(listener, 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(StartOrganiser("tcp:" + where), "listen:" + where);
    const int pc = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(pc, 0);
    std::vector<uint8_t> framed = FrameControlLines(PORT_OPEN);
    for (int i = 0; i < 600; ++i) {
        const std::vector<uint8_t> one = FrameDataByte('A');
        framed.insert(framed.end(), one.begin(), one.end());
    }
    ASSERT_EQ(::write(pc, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
    std::error_code error;
    for (int waited = 0; waited < START_MS && std::filesystem::file_size(Got() + "/.stream.part", error) != 600;
         waited += 10)
        ::usleep(10000);
    const std::string log = StopOrganiser();
    EXPECT_EQ(Count(log, "hakobu-organiser: stream stream-001-incomplete.dat, 600 bytes, kept incomplete (stopped by " +
                             std::string(::strsignal(SIGTERM)) + ")\n"),
              1u)
        << log;
    EXPECT_EQ(Count(log, "the peer left"), 0u) << log;
    ::close(pc);

    HakobuRunOptions options;
    options.binary = ORGANISER_BINARY;
    options.workDir = work.Path();
    const HakobuRun taken = RunHakobu({"--line=listen:" + where, "--dir=new"}, options);
    ::close(listener);
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_EQ(taken.out, "");
    EXPECT_EQ(taken.err, "hakobu-organiser: cannot listen on " + where + ": " + std::strerror(EADDRINUSE) + "\n");
    EXPECT_FALSE(std::filesystem::exists(work.Path() + "/new"));
}

// The organiser's cancel key in the middle of a stream, as a person meets
// it: hakobu fails as the program says (its wait for CTS gives up: the
// error, exit status 3), the organiser keeps the cut part as incomplete and
// nothing more, and takes the next run. On the built-in organiser's clock
// (the cancel-key fault) and at hakobu-organiser's end of a TCP line
// (SIGUSR1), where the program's wait is the wall minute.
class SlowOrganiserOnALine : public OrganiserOnALine {};

TEST_F(SlowOrganiserOnALine, TheCancelKeyMidStreamFailsThePcsStream) {
    const std::string data = ReadFile(work.Path() + "/BIG.QDK").substr(std::string("QDK,T,\"big\"\r\n").size());
    for (const bool builtIn : {true, false}) {
        SCOPED_TRACE(builtIn ? "built-in" : "hakobu-organiser");
        std::filesystem::remove_all(Got());
        std::vector<std::string> args{"--yes", "--encoding=sjis", "BIG"};
        if (builtIn) {
            args.insert(args.begin(), {"--organiser-dir=" + Got(), "--organiser-fault=cancel-key:1000"});
        } else {
            args.insert(args.begin(), "--line=" + StartOrganiser("listen:127.0.0.1:0"));
        }
        HakobuRun run;
        std::thread pc([&] { run = RunHakobu(args, "", work.Path()); });
        if (!builtIn) {
            const auto partHolds = [&](uintmax_t bytes) {
                std::error_code error;
                const uintmax_t size = std::filesystem::file_size(Got() + "/.stream.part", error);
                return !error && size >= bytes;
            };
            for (int waited = 0; waited < 2 * START_MS && !partHolds(1000); waited += 10) ::usleep(10000);
            organiser->Signal(SIGUSR1);
        }
        pc.join();
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(Count(run.out, Sjis("\a*** 通信エラー ***\n")), 1u);
        const Folder got = FolderOf(Got());
        ASSERT_EQ(got.size(), 1u);
        const std::string& cut = got.at("stream-001-incomplete.dat");
        EXPECT_GE(cut.size(), 1000u);
        EXPECT_EQ(data.substr(0, cut.size()), cut);
        if (builtIn) continue;
        // The PC that was sending has left: the hold is over at once.
        EXPECT_TRUE(OrganiserSays("hakobu-organiser: line bytes that came after the cancel key, ")) << organiser->Err();
        const HakobuRun next = RunHakobu({"--yes", args[0], "PHONE"}, "", work.Path());
        EXPECT_EQ(next.exitCode, 0) << next.err;
        ASSERT_TRUE(OrganiserSays("stream-002.dat")) << organiser->Err();
        const std::string log = StopOrganiser();
        EXPECT_EQ(Count(log, "kept incomplete (SIGUSR1)\n"), 1u) << log;
        EXPECT_EQ(Count(log,
                        "hakobu-organiser: line the PC sent on after the cancel key, 0 bytes, CTS held off until it "
                        "gives up (65 s at most)\n"),
                  1u)
            << log;
        EXPECT_EQ(FolderOf(Got()).at("stream-002.dat"), SampleStream("PHONE.QDK"));
    }
}

// A peer that connects and sends nothing does not hold the organiser: once
// it has been quiet for the release time, a new peer takes its place.
TEST_F(OrganiserOnALine, AnIdlePeerGivesWayToANewOne) {
    const std::string line = StartOrganiser("listen:127.0.0.1:0", {"--release=1"});
    Peer idle(line);
    ASSERT_TRUE(idle.Connected());
    const HakobuRun run = RunHakobu({"--yes", "--line=" + line, "PHONE"}, "", work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(OrganiserSays("stream-001.dat")) << organiser->Err();
    const std::string log = StopOrganiser();
    const size_t said = log.find("a new peer is waiting");
    ASSERT_NE(said, std::string::npos) << log;
    // The quiet it waited out, to a tenth of a second.
    EXPECT_TRUE(std::regex_match(log.substr(said, log.find('\n', said) - said),
                                 std::regex("a new peer is waiting and this one has sent nothing for [0-9]+(\\.[0-9])? "
                                            "s: it is let go")))
        << log;
    EXPECT_EQ(work.Read("got/stream-001.dat"), SampleStream("PHONE.QDK"));
}

// hakobu killed with SIGKILL mid-transfer on a pseudo-terminal (a stream,
// then an upload): within a second the line is free and the transfer
// ended; the next run then keeps everything, the log's sizes are the
// files', and no part file or cut-off upload is left.
TEST_F(OrganiserOnALine, APcKilledOnAPseudoTerminalLeavesTheLineFree) {
    const std::string slave = StartOrganiser("pty");
    for (const char* file : {"BIG", "BIN"}) {
        SCOPED_TRACE(file);
        BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=" + slave, file}, work.Path(),
                                 work.Path() + "/h.err");
        ASSERT_TRUE(hakobu.WaitForLine("Skip", START_MS)) << "no prompt: " << hakobu.Err();
        hakobu.ReadLine(START_MS);
        ASSERT_TRUE(hakobu.WaitFor('.', START_MS)) << "no progress mark: " << hakobu.Err();
        hakobu.Signal(SIGKILL);
        EXPECT_EQ(hakobu.Wait(START_MS), 128 + SIGKILL);
        ::usleep(1000 * 1000);
        EXPECT_FALSE(Exclusive(slave));
        EXPECT_TRUE(
            OrganiserSays(file == std::string("BIG") ? "kept incomplete (the PC's port closed)" : "file S1:BIGBIN, "))
            << organiser->Err();
    }
    const HakobuRun run = RunHakobu({"--yes", "--line=" + slave, "PHONE", "GAMES"}, "", work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(OrganiserSays("stream-002.dat")) << organiser->Err();
    const std::string log = StopOrganiser();
    const Folder got = FolderOf(Got());
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.count("stream-001-incomplete.dat"), 1u);
    EXPECT_EQ(got.at("stream-002.dat"), SampleStream("PHONE.QDK"));
    EXPECT_EQ(got.at("PUZZLE.ADD"), ReadFile(SAMPLES + "PUZZLE.ADD"));
    EXPECT_EQ(got.at("QUIZ.ADD"), ReadFile(SAMPLES + "QUIZ.ADD"));
    const std::string puzzle = std::to_string(got.at("PUZZLE.ADD").size()),
                      quiz = std::to_string(got.at("QUIZ.ADD").size());
    for (const std::string& expected :
         {"file S1:PUZZLE.ADD, " + puzzle + " bytes, kept as PUZZLE.ADD\n",
          "file S1:QUIZ.ADD, " + quiz + " bytes, kept as QUIZ.ADD\n",
          "add-in CLE, " + std::to_string(std::stoul(puzzle) + std::stoul(quiz)) + " bytes, ended, 2 file(s)\n",
          std::string("add-in run, 0 bytes, ended without CLE (the PC's port closed), 0 file(s)\n"),
          std::string("kept 2 transfer(s), 1 incomplete, 1 dropped")})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << log;
}

// Links left where the part files go, pointing outside the folder: both
// organisers write nothing through them, and keep what they received in
// the folder under its own names.
TEST_F(OrganiserOnALine, PartFilesNeverWriteThroughALink) {
    for (const bool builtIn : {true, false}) {
        SCOPED_TRACE(builtIn ? "built-in" : "hakobu-organiser");
        std::filesystem::remove_all(Got());
        std::filesystem::create_directories(Got());
        work.Write("outside", "untouched");
        for (const char* part : {"/.stream.part", "/.upload.part"})
            std::filesystem::create_symlink(work.Path() + "/outside", Got() + part);
        const std::string line =
            builtIn ? "--organiser-dir=" + Got() : "--line=" + StartOrganiser("listen:127.0.0.1:0");
        const HakobuRun run = RunHakobu({"--yes", line, "PHONE", "GAMES"}, "", work.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (!builtIn) {
            ASSERT_TRUE(OrganiserSays("stream-001.dat")) << organiser->Err();
            StopOrganiser();
        }
        EXPECT_EQ(work.Read("outside"), "untouched");
        const Folder got = FolderOf(Got());
        EXPECT_EQ(got.size(), 3u);
        EXPECT_EQ(got.at("stream-001.dat"), SampleStream("PHONE.QDK"));
        EXPECT_EQ(got.at("PUZZLE.ADD"), ReadFile(SAMPLES + "PUZZLE.ADD"));
        EXPECT_EQ(got.at("QUIZ.ADD"), ReadFile(SAMPLES + "QUIZ.ADD"));
    }
}

// A disk that fills up (a file size limit plays it), at both organisers:
// an upload is refused with NG, and hakobu reports the failure; a stream is
// logged as lost (the built-in organiser's loss is hakobu's own failure,
// exit status 3); nothing is logged as kept that is not on disk.
TEST_F(OrganiserOnALine, WhatCannotBeStoredIsLostLoudly) {
    const std::string tooLarge = std::strerror(EFBIG);
    const struct {
        bool builtIn;
        const char* file;
        int exitCode;
        std::string logged;
    } cases[] = {
        {false, "GAMES", 3,
         "hakobu-organiser: file S1:PUZZLE.ADD, 722 bytes, lost: cannot write: " + tooLarge + " (answered NG)\n"},
        {false, "BIG", 0,
         "hakobu-organiser: stream stream-001.dat, 8001 bytes, lost: cannot write: " + tooLarge + "\n"},
        {true, "GAMES", 3,
         "hakobu: the built-in organiser: file S1:PUZZLE.ADD, 722 bytes, lost: cannot write: " + tooLarge +
             " (answered NG)\n"},
        {true, "BIG", 3,
         "hakobu: the built-in organiser: stream stream-001.dat, 8001 bytes, lost: cannot write: " + tooLarge + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.builtIn ? "built-in " : "hakobu-organiser ") + c.file);
        std::filesystem::remove_all(Got());
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = 600;  // PUZZLE.ADD is 722 bytes, BIG 8000; the log stays under it
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::string line =
            c.builtIn ? "--organiser-dir=" + Got() : "--line=" + StartOrganiser("listen:127.0.0.1:0");
        if (!c.builtIn) ::setrlimit(RLIMIT_FSIZE, &before);
        const HakobuRun run = RunHakobu({"--yes", line, c.file}, "", work.Path());
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string log = c.builtIn ? run.err : StopOrganiser();
        EXPECT_EQ(Count(log, c.logged), 1u) << log;
        EXPECT_EQ(log.find(", kept"), std::string::npos) << log;
        EXPECT_TRUE(FolderOf(Got()).empty());
    }
}

// The cancel key typed at the organiser's terminal ends the transfer under
// way; Ctrl-C then ends the organiser and gives the terminal back.
TEST_F(OrganiserOnALine, TheCancelKeyAtItsTerminal) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession tmux(work.Path());
    tmux.Type(ORGANISER_BINARY +
              " --dir=got --line=listen:127.0.0.1:0 2>organiser.err; stty -a | grep -o ' echo '; echo END-$((6*7))");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("tcp:127.0.0.1:"));
    const std::string screen = tmux.Screen();
    const size_t at = screen.find("tcp:127.0.0.1:");
    Peer pc(screen.substr(at, screen.find_first_of("\r\n", at) - at));
    ASSERT_TRUE(pc.Connected());
    pc.SendLines(PORT_OPEN);
    pc.SendData("cut");
    ::usleep(500 * 1000);
    tmux.Type("x");
    const auto says = [&](const std::string& text) {
        for (int waited = 0; waited < START_MS; waited += 10, ::usleep(10000))
            if (work.Read("organiser.err").find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(says("kept incomplete (the cancel key)")) << work.Read("organiser.err");
    tmux.Press("C-c");
    ASSERT_TRUE(tmux.WaitFor("END-42"));
    EXPECT_NE(tmux.Screen().find(" echo "), std::string::npos) << "the terminal was left without echo";
    EXPECT_EQ(work.Read("got/stream-001-incomplete.dat"), "cut");
}

}  // namespace
