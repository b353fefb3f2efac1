// Uploading a 64 KiB file to the virtual organiser with the packet protocol:
// file bytes per virtual second, as a share of the line's 960 bytes/s and of
// the protocol's own ceiling (253 file bytes in each 263-byte packet, plus
// the organiser's ACK and its answer time).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/machine.h"
#include "link/clock.h"
#include "link/link.h"
#include "organiser/pc_link_packet.h"
#include "organiser/virtual_organiser.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"
#include "protocol/file_upload.h"

namespace {

constexpr size_t FILE_BYTES = 64 * 1024;
constexpr double LINE_BYTES_PER_SECOND = 960.0;
constexpr double PACKET_BYTES = UPLOAD_STAGING_SIZE + PACKET_OVERHEAD;
constexpr double ACK_BYTES = 1;

double CeilingBytesPerSecond() {
    const double packetSeconds = (PACKET_BYTES + ACK_BYTES) / LINE_BYTES_PER_SECOND;
    return UPLOAD_CHUNK / (packetSeconds + PC_LINK_ANSWER_DELAY / 1e9);
}

void WriteFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < FILE_BYTES; ++i) out.put(static_cast<char>(i * 31 + 7));
}

// False when the organiser did not keep the file intact.
bool UploadFigures(const char* name, MachineKind kind) {
    MachineConfig config;
    config.kind = kind;
    Machine machine(config);
    BindMachine(&machine);
    DetectMachineType();
    ClockStartup();
    VirtualOrganiser organiser(OrganiserSettings{});
    organiser.Attach(*machine.SerialPort(0), machine.GetClock());
    LinkOpen(LINK_DIRECT, 1, "9N81N");
    const Nanos start = machine.GetClock().Now();
    const auto wallStart = std::chrono::steady_clock::now();
    const int16_t result = UploadFile("BIG.BIN", "S1:BIG.BIN", nullptr);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double virtualSeconds = (machine.GetClock().Now() - start) / 1e9;
    LinkEndDirection();
    LinkClose();
    BindMachine(nullptr);
    const auto& files = organiser.Store().Files();
    if (result != 0 || files.size() != 1 || files[0].second.size() != FILE_BYTES) {
        std::fprintf(stderr, "%s: upload failed (%d)\n", name, result);
        return false;
    }
    const double rate = FILE_BYTES / virtualSeconds;
    std::printf("%s_virtual: %.2f s\n", name, virtualSeconds);
    std::printf("%s_wall: %.3f s\n", name, wall);
    std::printf("%s_rate: %.1f bytes/s\n", name, rate);
    std::printf("%s_line_share: %.1f %%\n", name, 100.0 * rate / LINE_BYTES_PER_SECOND);
    std::printf("%s_ceiling_share: %.1f %%\n", name, 100.0 * rate / CeilingBytesPerSecond());
    return true;
}

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hakobu-bench-upload-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    WriteFile("BIG.BIN");
    std::printf("upload_protocol_ceiling: %.1f bytes/s\n", CeilingBytesPerSecond());
    const bool ok =
        UploadFigures("upload_64k_at", MachineKind::At) && UploadFigures("upload_64k_pc98", MachineKind::Pc98);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
