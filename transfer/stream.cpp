// The eight data categories: everything after the header line, byte by
// byte, in 256-byte chunks, closed by one 1Ah.
#include "transfer/stream.h"

#include "link/control_bytes.h"
#include "link/link.h"
#include "platform/platform.h"
#include "transfer/transfer_job.h"

int16_t streamError = 0;

namespace {

constexpr size_t CHUNK_BYTES = 256;
constexpr int HEADER_LINE_LIMIT = 255;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr int16_t RESULT_UNREADABLE = -1;  // a failure like any other of the link

void SkipHeaderLine(DosFile* file) {
    uint8_t byte = 0;
    for (int i = 0; i < HEADER_LINE_LIMIT; ++i) {
        if (FileRead(file, &byte, 1) == 0 || byte == LINE_FEED) return;
    }
}

// Sends the data chunk by chunk; false once a byte could not be sent.
bool SendChunks(DosFile* file, uint8_t* chunk) {
    for (;;) {
        size_t count = FileRead(file, chunk, CHUNK_BYTES);
        // A file that can no longer be read fails the transfer, its chunk
        // and closing 1Ah unsent, so that the organiser keeps no cut file
        // as a whole one.
        if (FileFailed(file)) streamError = RESULT_UNREADABLE;
        if (count == 0 && streamError == 0) return true;
        if (count > 0 && chunk[count - 1] == END_OF_FILE_BYTE) --count;
        for (size_t i = 0; i < count && SendStreamByte(chunk[i]) == 0; ++i) {
        }
        if (streamError != 0) {
            ConsolePrint(streamError == RESULT_ABORTED ? "\a*** 中断 ***\n" : "\a*** 通信エラー ***\n");
            return false;
        }
        ConsolePrint(".");
    }
}

}  // namespace

int16_t SendStreamByte(uint8_t value) {
    if (streamError != 0) return streamError;
    streamError = LinkSendByte(value);
    return streamError;
}

int StreamDataFile(int index) {
    uint8_t chunk[CHUNK_BYTES];
    DosFile* file = FileOpen(TransferJob.files[static_cast<size_t>(index)].c_str(), FileMode::Binary);
    if (file == nullptr) return 0;
    streamError = 0;
    SkipHeaderLine(file);
    SendChunks(file, chunk);
    SendStreamByte(END_OF_FILE_BYTE);
    FileClose(file);
    if (streamError != 0) return 0;
    ConsolePrint("\n");
    return 1;
}
