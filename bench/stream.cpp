// A 64 KiB data stream at 9600 bit/s to a virtual organiser that never holds
// CTS off, through the program's own link layer and serial driver: the data
// rate as a share of the line's 960 bytes/s, and the wall time per MiB.
#include <chrono>
#include <cstdio>

#include "emulator/machine.h"
#include "link/clock.h"
#include "link/control_bytes.h"
#include "link/link.h"
#include "organiser/virtual_organiser.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"

namespace {

constexpr size_t STREAM_BYTES = 64 * 1024;
constexpr double LINE_BYTES_PER_SECOND = 960.0;

struct Figures {
    double share;
    double wallSecondsPerMiB;
    bool delivered;
};

Figures Run(MachineKind kind) {
    MachineConfig config;
    config.kind = kind;
    Machine machine(config);
    VirtualOrganiser organiser(OrganiserSettings{});
    organiser.Attach(*machine.SerialPort(0), machine.GetClock());
    BindMachine(&machine);
    DetectMachineType();
    ClockStartup();

    const auto wallStart = std::chrono::steady_clock::now();
    LinkOpen(LINK_DIRECT, 1, "9N81N");
    LinkSetDirection(DIR_SEND);
    const Nanos start = machine.GetClock().Now();
    int16_t result = 0;
    for (size_t i = 0; i < STREAM_BYTES && result == 0; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i % 0x19);
        result = LinkSendByte(byte);
    }
    if (result == 0) result = LinkSendByte(END_OF_FILE_BYTE);
    const Nanos took = machine.GetClock().Now() - start;
    LinkEndDirection();
    LinkClose();
    machine.WaitUntil([&] { return !organiser.Store().Streams().empty(); },
                      machine.GetClock().Now() + NANOS_PER_SECOND);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    BindMachine(nullptr);

    const double bytesPerSecond = static_cast<double>(STREAM_BYTES) * NANOS_PER_SECOND / static_cast<double>(took);
    const bool delivered = result == 0 && organiser.Store().Streams().size() == 1 &&
                           organiser.Store().Streams()[0].size() == STREAM_BYTES + 1;
    return {bytesPerSecond / LINE_BYTES_PER_SECOND, wall * 1024 * 1024 / STREAM_BYTES, delivered};
}

}  // namespace

int main() {
    const struct {
        MachineKind kind;
        const char* name;
    } machines[] = {{MachineKind::At, "at"}, {MachineKind::Pc98, "pc98"}};
    for (const auto& m : machines) {
        const Figures f = Run(m.kind);
        if (!f.delivered) {
            std::fprintf(stderr, "stream_%s: the organiser did not receive the whole stream\n", m.name);
            return 1;
        }
        std::printf("stream_%s_line_share: %.1f %%\n", m.name, f.share * 100.0);
        std::printf("stream_%s_wall_per_mib: %.3f s\n", m.name, f.wallSecondsPerMiB);
    }
    return 0;
}
