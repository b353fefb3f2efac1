// The status line's rate and time left count the time the transfer ran,
// not the time the process was stopped in it (Ctrl-Z that could not wait,
// SIGSTOP), nor a stop before the transfer began. The wall clock and the
// stopped time are the test's own; the line is read as drawn on stderr.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emulator/virtual_clock.h"
#include "host/host_console.h"
#include "host/line_watch.h"
#include "host/transfer_progress.h"
#include "tests/support/run_hakobu.h"

namespace {

using WallTime = std::chrono::steady_clock::time_point;

constexpr uint16_t HANDLE = 5;
constexpr uint8_t KEY_RETURN = 0x0D;
// The header line and 10,000 bytes of data: 10,001 on the cable with the closing 1Ah.
const std::string FILE_BYTES = "QDK,T,\"Data\"\r\n" + std::string(10000, 'd');
constexpr int BYTES_SENT = 5000;
constexpr const char* ERASE = "\r\x1b[K";

struct StopCase {
    const char* what;
    int stoppedBeforeSeconds;  // stopped before the transfer began
    int stoppedInSeconds;      // stopped while it ran
};

class StoppedTimeInTheRate : public testing::TestWithParam<StopCase> {};

// 5,000 bytes in 10 s of running: 500 B/s and 10 s left, however long the stops.
TEST_P(StoppedTimeInTheRate, LeftOut) {
    const StopCase& c = GetParam();
    ScratchDir work;
    const std::string path = work.Write("DATA.QDK", FILE_BYTES);
    const WallTime start{};
    WallTime wall = start;
    Nanos stopped = c.stoppedBeforeSeconds * NANOS_PER_SECOND;
    ProgressSettings settings;
    settings.statusLine = true;
    settings.wallNow = [&wall] { return wall; };
    settings.stoppedTime = [&stopped] { return stopped; };
    Clock machine;
    LineWatch line(machine);
    line.InputsSet(ModemInputs{.cts = true, .dsr = true});
    HostConsole console(false);
    TransferProgress progress(line, console, settings);

    progress.KeyWaited(KEY_RETURN);
    progress.Opened(HANDLE, path);
    for (int i = 0; i < BYTES_SENT; ++i) line.Sent('d');
    stopped += c.stoppedInSeconds * NANOS_PER_SECOND;
    wall = start + std::chrono::seconds(10 + c.stoppedInSeconds);
    testing::internal::CaptureStderr();
    progress.Tick();
    const std::string drawn = testing::internal::GetCapturedStderr();
    const size_t erase = drawn.rfind(ERASE);
    ASSERT_NE(erase, std::string::npos) << drawn;
    EXPECT_EQ(drawn.substr(erase + std::string(ERASE).size()), "DATA.QDK  4.9 KiB of 9.8 KiB  49%  500 B/s  0:10 left");
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedTimeInTheRate,
                         testing::Values(StopCase{"none", 0, 0}, StopCase{"inTheTransfer", 0, 30},
                                         StopCase{"beforeAndIn", 7, 30}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.what); });

}  // namespace
