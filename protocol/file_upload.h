// The upload of one file: a request packet naming it, its data packets, and
// the organiser's reply.
#pragma once

#include <cstdint>

#include "protocol/packet.h"

// An upload's data packets carry "RFD" and up to UPLOAD_CHUNK file bytes.
constexpr uint16_t UPLOAD_PREFIX_LENGTH = 3;
constexpr uint16_t UPLOAD_CHUNK = 253;
constexpr uint16_t UPLOAD_STAGING_SIZE = UPLOAD_PREFIX_LENGTH + UPLOAD_CHUNK;
// The request "RFD" + name + NUL must fit one packet.
constexpr uint16_t REMOTE_NAME_MAX = PACKET_DATA_MAX - UPLOAD_PREFIX_LENGTH - 1;

// Told the number of file bytes in each data packet the organiser acknowledged.
using UploadProgressFn = int (*)(uint16_t count);

// 0 when sent and accepted; -1 when the file cannot be opened or the remote
// name is longer than REMOTE_NAME_MAX (nothing is sent then).
int16_t UploadFile(const char* path, const char* remoteName, UploadProgressFn progress);
