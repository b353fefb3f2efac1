// hakobu --check on data files of 1 MiB and 64 MiB: its peak memory, which
// stays flat in the file's size (the trial transfer counts the stream and
// keeps none of it), and its wall time.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/peak_memory.h"
#include "tests/support/run_hakobu.h"

namespace {

constexpr size_t MIB = 1024 * 1024;
const std::string LINE = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";

// Written line by line: the bench's own memory is inherited by the spawn.
void WriteData(const ScratchDir& dir, const std::string& name, size_t bytes) {
    std::ofstream file(dir.Path() + "/" + name, std::ios::binary);
    file << "QDK,R,\"Data\"\r\n";
    for (size_t written = 0; written < bytes; written += LINE.size()) file << LINE;
}

}  // namespace

int main() {
    ScratchDir dir;
    WriteData(dir, "SMALL.QDK", MIB);
    WriteData(dir, "LARGE.QDK", 64 * MIB);
    std::printf("check_1mib_peak_rss_mb: %.1f MiB\n", PeakMib({"--check", "SMALL"}, dir));
    const auto start = std::chrono::steady_clock::now();
    std::printf("check_64mib_peak_rss_mb: %.1f MiB\n", PeakMib({"--check", "LARGE"}, dir));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("check_64mib_wall: %.2f s\n", seconds);
    return 0;
}
