// The block link over loopback TCP at every rate its port offers, on both
// machines, against the block peer: each rate's bytes a second as a share
// of the line's (a block's frame and the peer's answers cost the rest).
#include <algorithm>
#include <cstdio>

#include "tests/support/block_rate_run.h"

namespace {

// A second's worth of the line's bytes, and at least three blocks.
constexpr size_t MIN_BYTES = 3 * 512;

}  // namespace

int main() {
    const struct {
        MachineKind kind;
        const char* name;
    } machines[] = {{MachineKind::At, "at"}, {MachineKind::Pc98, "pc98"}};
    const struct {
        char speed;
        uint32_t bitsPerSecond;
    } rates[] = {{'1', 1200}, {'2', 2400}, {'4', 4800}, {'9', 9600}, {'0', 19200}, {'3', 38400}};
    for (const auto& m : machines) {
        for (const auto& r : rates) {
            const double lineBytes = r.bitsPerSecond / 10.0;
            const size_t bytes = std::max(MIN_BYTES, static_cast<size_t>(lineBytes));
            const BlockRateRun run = SendBlocksOverTcp(m.kind, r.speed, r.bitsPerSecond, bytes);
            if (!run.delivered) {
                std::fprintf(stderr, "block_link_%s_%u: the peer did not take the transfer\n", m.name, r.bitsPerSecond);
                return 1;
            }
            std::printf("block_link_tcp_%s_%u_line_share: %.1f %%\n", m.name, r.bitsPerSecond,
                        100.0 * run.bytesPerSecond / lineBytes);
            std::printf("block_link_tcp_%s_%u_rate: %.0f B/s\n", m.name, r.bitsPerSecond, run.bytesPerSecond);
        }
    }
    return 0;
}
