// The end of a file written through stdio, whose writes may fail (a full
// disk, the file size limit, a device that takes nothing).
#pragma once

#include <cstdio>

// The reason (an errno) a write of result failed, or 0 when it did not.
int WriteFailure(int result);
// Flushes and closes file; the first failure: failure when there was one
// already, else what the flush or the close met; 0 when all was written.
int CloseWritten(std::FILE* file, int failure);
