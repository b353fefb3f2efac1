// The header block shown before each readiness prompt.
#pragma once

#include <cstddef>

// Reads the header (and an add-in's list) of files[index] into TransferJob
// and prints its header block; 0 after a message when it cannot be read.
int ShowTransferHeader(size_t index);
