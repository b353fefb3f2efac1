/*
 * Turns stdio failures into errno values, falling back to EIO; fclose runs even after an earlier
 * failure, so the stream is still released.
 */
#include "emulator/written_file.h"

#include <cerrno>

namespace {

int Reason() { return errno != 0 ? errno : EIO; }

}  // namespace

int WriteFailure(int result) { return result < 0 ? Reason() : 0; }

int CloseWritten(std::FILE* file, int failure) {
    // A stale errno would otherwise pass for the flush's reason.
    errno = 0;
    const bool flushFailed = std::fflush(file) != 0 || std::ferror(file) != 0;
    if (flushFailed && failure == 0) failure = Reason();
    errno = 0;
    if (std::fclose(file) != 0 && failure == 0) failure = Reason();
    return failure;
}
