// hakobu and hakobu-organiser as a user runs them, over TCP loopback and a
// pseudo-terminal, in real time: a data file and an add-in (whose files hold
// FFh bytes) arrive byte for byte; CTS held off pauses the stream; the
// pseudo-terminal's settings survive a run and every ending signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "lines/capture_records.h"
#include "lines/nullmodem_framing.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/organiser_run.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "tests/support/tty_state.h"

namespace {

using RealTimeRun = OrganiserRun;

// The virtual time in microseconds of the first byte sent, from a capture.
long long FirstSentAt(const std::string& capture) {
    for (const CaptureRecord& record : ParseCapture(capture).records)
        if (record.kind == CaptureKind::ToFar) return record.micros;
    return -1;
}

// The organiser tells its CTS as the connection opens (a nullmodem
// announcement, an RFC 2217 notification): the program's first look sees
// it, and the first byte leaves without a second's wait. Every setting and
// line is acknowledged: nothing is said.
class OverTcpLoopback : public OrganiserRun,
                        public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(OverTcpLoopback, FromTheFirstLook) {
    const std::string line = StartOrganiser(GetParam().first);
    ASSERT_EQ(line.rfind(GetParam().second, 0), 0u) << line;
    const HakobuRun run =
        RunHakobu({"--yes", "--line=" + line, "--capture=cap.txt", "PHONE", "GAMES"}, "", work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectCopiesKept();
    const long long first = FirstSentAt(work.Read("cap.txt"));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 500 * 1000) << "the first CTS sample missed the organiser's lines";
}

INSTANTIATE_TEST_SUITE_P(Lines, OverTcpLoopback,
                         ::testing::Values(std::make_pair("listen:127.0.0.1:0", "tcp:127.0.0.1:"),
                                           std::make_pair("rfc2217-listen:127.0.0.1:0", "rfc2217:127.0.0.1:")),
                         [](const auto& info) { return std::string(info.param.first[0] == 'l' ? "Tcp" : "Rfc2217"); });

termios SettingsOf(const std::string& path) {
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path << " cannot be opened again";
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
}

void ExpectSameSettings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

TEST_F(RealTimeRun, OverAPseudoTerminalWhoseSettingsSurvive) {
    const std::string slave = StartOrganiser("pty");
    ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave;
    const termios before = SettingsOf(slave);
    const HakobuRun run = RunHakobu({"--yes", "--line=" + slave, "PHONE", "GAMES"}, "", work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A pseudo-terminal never has modem lines: nothing is said of them.
    EXPECT_EQ(run.err.find("modem lines"), std::string::npos) << run.err;
    ExpectSameSettings(SettingsOf(slave), before);
    ExpectCopiesKept();
}

// Each signal whose default ends the process, sent mid-transfer, ends the
// run with 128 + N and leaves the line as it found it: its settings back, no
// longer exclusive.
TEST_F(RealTimeRun, EveryEndingSignalPutsThePseudoTerminalBack) {
    const std::string slave = StartOrganiser("pty");
    const termios before = SettingsOf(slave);
    std::string big = "QDK,T,\"big\"\r\n";
    big.append(8000, 'x');
    work.Write("BIG.QDK", big);
    for (const int signal : {SIGHUP, SIGQUIT, SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(::strsignal(signal));
        BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=" + slave, "BIG"}, work.Path(),
                                 work.Path() + "/h.err");
        ASSERT_TRUE(hakobu.WaitForLine("Skip", START_MS)) << "no prompt: " << hakobu.Err();
        hakobu.ReadLine(START_MS);
        ASSERT_TRUE(hakobu.WaitFor('.', START_MS)) << "no progress mark: " << hakobu.Err();  // under way
        hakobu.Signal(signal);
        EXPECT_EQ(hakobu.Wait(START_MS), 128 + signal) << hakobu.Err();
        ExpectSameSettings(SettingsOf(slave), before);
        EXPECT_FALSE(Exclusive(slave));
    }
    organiser->Signal(SIGHUP);
    EXPECT_EQ(organiser->Wait(START_MS), 0);
    EXPECT_NE(organiser->Err().find("stopped by"), std::string::npos);
}

// Stopped in the middle of a transfer by another program (SIGSTOP, or a
// background job's SIGTTIN or SIGTTOU: none can wait for the transfer's
// end) for longer than the organiser waits:
// the organiser has given the stream or the upload up, so after SIGCONT
// hakobu fails the transfer rather than send the rest as a stream of its own
// or wait for ever for an answer to the upload.
TEST_F(RealTimeRun, AStopThatCouldNotWaitFailsTheTransfer) {
    WriteBigTransfers(work);
    const struct {
        const char* file;
        const char* givenUp;
    } cases[] = {{"BIG", "kept incomplete (released after"}, {"BIN", "not kept (released after"}};
    for (const int signal : {SIGSTOP, SIGTTIN, SIGTTOU}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(::strsignal(signal)) + " " + c.file);
            std::filesystem::remove_all(work.Path() + "/got");
            const std::string slave = StartOrganiser("pty", 1);
            BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=" + slave, c.file}, work.Path(),
                                     work.Path() + "/h.err");
            ASSERT_TRUE(hakobu.WaitForLine("Skip", START_MS)) << "no prompt: " << hakobu.Err();
            hakobu.ReadLine(START_MS);
            ASSERT_TRUE(hakobu.WaitFor('.', START_MS)) << "no progress mark: " << hakobu.Err();  // under way
            hakobu.Signal(signal);
            // The organiser's release time of quiet, and some.
            for (int waited = 0; waited < 3 && !OrganiserSays(c.givenUp); ++waited) {
            }
            ASSERT_NE(organiser->Err().find(c.givenUp), std::string::npos) << organiser->Err();
            hakobu.Signal(SIGCONT);
            EXPECT_EQ(hakobu.Wait(START_MS), 3) << hakobu.Err();
            const std::string err = hakobu.Err();
            const size_t at = err.find("hakobu: hakobu was stopped for ");
            ASSERT_NE(at, std::string::npos) << err;
            EXPECT_EQ(err.substr(err.find(" s in ", at)),
                      " s in the middle of the transfer, longer than the organiser is sure to wait; the transfer is "
                      "stopped\nhakobu: 0 sent, 1 failed\n")
                << err;
            organiser->Signal(SIGTERM);
            EXPECT_EQ(organiser->Wait(START_MS), 0);
            EXPECT_FALSE(std::filesystem::exists(work.Path() + "/got/stream-002.dat")) << organiser->Err();
            EXPECT_FALSE(std::filesystem::exists(work.Path() + "/got/BIGBIN")) << organiser->Err();
            for (const char* kept : {", kept\n", ", kept as "}) {
                EXPECT_EQ(organiser->Err().find(kept), std::string::npos) << organiser->Err();
            }
        }
    }
}

// hakobu ended mid-transfer (a data stream, then an add-in upload): each
// run is a transfer of its own, so the stream cut off is kept as
// incomplete, the upload cut off keeps nothing, and PHONE after them is
// kept whole under its own number. Over TCP a run is a connection; a
// pseudo-terminal, which carries none, sees the port open and close.
TEST_F(RealTimeRun, ARunCutOffLeavesNothingForTheNext) {
    WriteBigTransfers(work);
    for (const char* kind : {"listen:127.0.0.1:0", "pty"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(work.Path() + "/got");
        const std::string line = StartOrganiser(kind, 1);
        for (const char* file : {"BIG", "BIN"}) {
            SCOPED_TRACE(file);
            BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=" + line, file}, work.Path(),
                                     work.Path() + "/h.err");
            ASSERT_TRUE(hakobu.WaitForLine("Skip", START_MS)) << "no prompt: " << hakobu.Err();
            hakobu.ReadLine(START_MS);
            ASSERT_TRUE(hakobu.WaitFor('.', START_MS)) << "no progress mark: " << hakobu.Err();  // under way
            hakobu.Signal(SIGTERM);
            EXPECT_EQ(hakobu.Wait(START_MS), 128 + SIGTERM) << hakobu.Err();
            // The port closing ends the transfer, before any next run.
            if (file == std::string("BIG")) {
                EXPECT_TRUE(OrganiserSays("incomplete.dat")) << organiser->Err();
            }
        }
        const HakobuRun run = RunHakobu({"--yes", "--line=" + line, "PHONE"}, "", work.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(organiser->Wait(START_MS), 0);  // after PHONE, its one transfer
        EXPECT_EQ(work.Read("got/stream-002.dat"), SampleStream("PHONE.QDK"));
        const std::string cut = work.Read("got/stream-001-incomplete.dat");
        EXPECT_FALSE(cut.empty());
        EXPECT_EQ(cut, std::string(cut.size(), 'x'));
        EXPECT_FALSE(std::filesystem::exists(work.Path() + "/got/BIGBIN"));
        EXPECT_NE(organiser->Err().find("kept incomplete"), std::string::npos) << organiser->Err();
    }
}

// The test plays the organiser on the wire: it holds CTS off after some
// bytes, sees the stream stop, raises CTS and sees the rest arrive.
TEST(RealTimeCts, HeldOffPausesTheStreamAndResumesIt) {
    ScratchDir work;
    work.Write("PHONE.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
    uint16_t port = 0;
    const int listener = LoopbackListener(port);
    ASSERT_GE(listener, 0);
    BackgroundProcess hakobu(HAKOBU_BINARY, {"--yes", "--line=tcp:127.0.0.1:" + std::to_string(port), "PHONE"},
                             work.Path(), work.Path() + "/h.err");
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const auto announce = [&](uint8_t lines) {
        const auto pair = FrameControlLines(lines);
        ASSERT_EQ(::write(peer, pair.data(), pair.size()), 2);
    };
    std::string data;
    NullmodemDecoder decoder;
    decoder.onData = [&](uint8_t b) { data += static_cast<char>(b); };
    // Reads what comes within ms, or up to a number of data bytes.
    const auto readFor = [&](int ms, size_t upTo = std::string::npos) {
        pollfd fd{peer, POLLIN, 0};
        char buffer[256];
        while (data.size() < upTo && ::poll(&fd, 1, ms) > 0) {
            const ssize_t n = ::read(peer, buffer, data.size() < upTo && upTo != std::string::npos ? 1 : sizeof buffer);
            if (n <= 0) return;
            decoder.Feed(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(n));
        }
    };
    announce(CONTROL_RTS | CONTROL_DTR);
    readFor(START_MS, 40);
    ASSERT_EQ(data.size(), 40u);
    announce(CONTROL_DTR);
    readFor(50);  // what was under way when CTS fell
    const size_t atPause = data.size();
    readFor(400);
    EXPECT_EQ(data.size(), atPause) << "bytes went out while CTS was off";
    announce(CONTROL_RTS | CONTROL_DTR);
    readFor(1000);
    EXPECT_EQ(data, SampleStream("PHONE.QDK"));
    EXPECT_EQ(hakobu.Wait(START_MS), 0) << hakobu.Err();
    ::close(peer);
    ::close(listener);
}

}  // namespace
