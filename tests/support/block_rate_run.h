// The block link on a real line: the block peer on the far side of a
// loopback connection (TCP in the nullmodem framing), served in a thread of
// its own, and a transfer to it from a machine at a rate its port offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/machine.h"

struct BlockRateRun {
    double bytesPerSecond = 0;
    bool delivered = false;  // the peer took the last block, every call succeeded
};

// Sends bytes over the block link with a speed character ('3' for 38400
// bit/s, '9' for 9600, ...) to a peer at bitsPerSecond, timed in wall time.
BlockRateRun SendBlocksOverTcp(MachineKind kind, char speed, uint32_t bitsPerSecond, size_t bytes);
