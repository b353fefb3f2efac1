// The DOS program's figures: the size of HAKOBU.COM, and in DOSBox (which
// paces its UART at the programmed rate) a 16 KiB data file sent to
// hakobu-organiser, its bytes per second against the line's 960. The
// transfer's time is DOSBox's run less that of the same session with
// nothing to send (start-up, the batch file, the settling waits).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/dosbox_session.h"
#include "tests/support/run_hakobu.h"

namespace {

const std::string DOS_DIR = std::string(HAKOBU_BINARY_DIR) + "/dos";
constexpr size_t FILE_BYTES = 16 * 1024;
constexpr double LINE_BYTES_PER_SECOND = 960;
constexpr int TIMEOUT_SECONDS = 120;

// The data file and the size of its stream (what follows the header line).
size_t WriteBenchFile(const std::string& drive) {
    const std::string header = "QDK,T,\"bench\"\r\n";
    std::string text = header;
    while (text.size() < header.size() + FILE_BYTES)
        text += "0123456789,ABCDEFGHIJKLMNOPQRSTUVWXYZ,abcdefghijklmnopqrstuvwxy\r\n";
    std::ofstream(drive + "/BENCH.QDK", std::ios::binary) << text;
    return text.size() - header.size();
}

DosboxResult Session(const ScratchDir& work, const std::string& command) {
    DosboxSession session{work.Path() + "/c", work.Path() + "/got", {}, {command, "IRQSTATE > NUL"}, TIMEOUT_SECONDS};
    return RunDosboxSession(session);
}

}  // namespace

int main() {
    std::printf("dos_com_bytes: %ju bytes\n",
                static_cast<uintmax_t>(std::filesystem::file_size(DOS_DIR + "/HAKOBU.COM")));
    ScratchDir work;
    work.MakeDir("c");
    const std::string drive = work.Path() + "/c";
    const size_t streamBytes = WriteBenchFile(drive);
    work.Write("c/KEYS.TXT", "\r");
    CopyDosProgram("HAKOBU", drive);
    CopyDosProgram("IRQSTATE", drive);
    const DosboxResult idle = Session(work, "HAKOBU > NUL");
    const DosboxResult sent = Session(work, "HAKOBU BENCH < KEYS.TXT > NUL");
    const size_t kept = work.Read("got/stream-001.dat").size();
    if (idle.dosbox.exitCode != 0 || sent.dosbox.exitCode != 0 || kept != streamBytes + 1) {
        std::fprintf(stderr, "bench_dosbox: the transfer did not complete (%zu of %zu bytes kept)\n%s", kept,
                     streamBytes + 1, sent.organiserErr.c_str());
        return 1;
    }
    const double rate = static_cast<double>(kept) / (sent.seconds - idle.seconds);
    std::printf("dosbox_rate: %.1f bytes/s\n", rate);
    std::printf("dosbox_rate_of_960: %.2f %%\n", 100 * rate / LINE_BYTES_PER_SECOND);
    return 0;
}
