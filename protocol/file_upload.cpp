#include "protocol/file_upload.h"

#include <cstring>

#include "platform/platform.h"
#include "protocol/commands.h"
#include "protocol/packet_receive.h"
#include "protocol/replies.h"

namespace {

// The request packet, block 1: "RFD", the remote name and its NUL.
int16_t SendUploadRequest(const char* remoteName) {
    std::strcpy(commandText, "RFD");
    std::strcat(commandText, remoteName);
    packetBlock = 1;
    BuildPacket(reinterpret_cast<const uint8_t*>(commandText), static_cast<uint16_t>(std::strlen(commandText) + 1));
    return SendPacket();
}

// The file in packets from block 2 on; a read shorter than a chunk ends it.
int16_t SendFileData(DosFile* file, UploadProgressFn progress) {
    uint8_t staging[UPLOAD_STAGING_SIZE];
    std::memcpy(staging, "RFD", UPLOAD_PREFIX_LENGTH);
    packetBlock = 2;
    for (;;) {
        const uint16_t k = static_cast<uint16_t>(FileRead(file, &staging[UPLOAD_PREFIX_LENGTH], UPLOAD_CHUNK));
        if (FileFailed(file)) return -1;  // a file that can no longer be read
        if (k == 0) return 0;
        BuildPacket(staging, static_cast<uint16_t>(k + UPLOAD_PREFIX_LENGTH));
        const int16_t r = SendPacket();
        if (r != 0) return r;
        if (progress != nullptr) progress(k);
        ++packetBlock;
        if (k < UPLOAD_CHUNK) return 0;
    }
}

int16_t SendUpload(DosFile* file, const char* remoteName, UploadProgressFn progress) {
    int16_t r = SendCommand("FD");
    if (r == 0) r = SendUploadRequest(remoteName);
    if (r == 0) r = SendFileData(file, progress);
    if (r == 0) r = SendEndOfTransmission();
    if (r != 0) return r;
    return ReadUploadReply();
}

}  // namespace

int16_t UploadFile(const char* path, const char* remoteName, UploadProgressFn progress) {
    if (std::strlen(remoteName) > REMOTE_NAME_MAX) return -1;
    DosFile* file = FileOpen(path, FileMode::Binary);
    if (file == nullptr) return -1;
    const int16_t r = SendUpload(file, remoteName, progress);
    FileClose(file);
    return r;
}
