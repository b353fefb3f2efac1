// HAKOBU.COM on the emulated machines' processor, run as a user runs it
// (hakobu --run): a 60-second wait (the CTS wait against an organiser that
// never raises CTS, polling the clock and the keyboard throughout) and a
// 64 KiB data stream at 9600 bit/s, on both machines; wall time of each,
// the best of RUNS runs (the runs are identical, so the others measure only
// what else the host was doing). Then the peak memory of a 1 MiB stream
// under --run on each machine and with the built-in program: the figure
// that once grew by hundreds of bytes for every byte sent.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/peak_memory.h"
#include "tests/support/run_hakobu.h"

namespace {

constexpr size_t STREAM_BYTES = 64 * 1024;
constexpr size_t BIG_STREAM_BYTES = 1024 * 1024;
constexpr int RUNS = 3;
constexpr int SENT = 0;
constexpr int FAILED = 3;  // the CTS wait ran out

double WallSeconds(const std::vector<std::string>& args, const ScratchDir& dir, int expected) {
    HakobuRunOptions options;
    options.workDir = dir.Path();
    options.binary = std::string(HAKOBU_BINARY_DIR) + "/hakobu";
    options.timeoutSeconds = 600;
    double best = 0;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const int code = RunHakobu(args, options).exitCode;
        if (code != expected) std::fprintf(stderr, "hakobu ended with %d, not %d\n", code, expected);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main() {
    ScratchDir dir;
    std::string data = "QDK,T,\"Stream\"\r\n";
    while (data.size() < STREAM_BYTES) data += "\"name\",\"03-1234-5678\"\r\n";
    data.resize(STREAM_BYTES);
    dir.Write("STREAM.QDK", data);
    dir.Write("SHORT.QDK", "QDK,T,\"Short\"\r\n\"name\"\r\n");
    const std::string com = "--run=" + std::string(HAKOBU_BINARY_DIR) + "/dos/HAKOBU.COM";
    for (const char* machine : {"at", "pc98"}) {
        const std::string kind = std::string("--machine=") + machine;
        const double wait = WallSeconds({com, kind, "--yes", "--organiser-fault=no-cts", "SHORT"}, dir, FAILED);
        std::printf("com_cts_wait_60s_%s_wall: %.2f s\n", machine, wait);
        const double stream = WallSeconds({com, kind, "--yes", "STREAM"}, dir, SENT);
        std::printf("com_stream_64kib_9600_%s_wall: %.2f s\n", machine, stream);
    }
    std::string big = "QDK,R,\"Big\"\r\n";
    while (big.size() < BIG_STREAM_BYTES) big += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    dir.Write("BIG.QDK", big);
    std::printf("run_peak_rss_mb: %.1f MiB\n", PeakMib({com, "--machine=at", "--yes", "--quiet", "BIG"}, dir));
    std::printf("run_peak_rss_mb_pc98: %.1f MiB\n", PeakMib({com, "--machine=pc98", "--yes", "--quiet", "BIG"}, dir));
    std::printf("builtin_peak_rss_mb: %.1f MiB\n", PeakMib({"--yes", "--quiet", "BIG"}, dir));
    return 0;
}
