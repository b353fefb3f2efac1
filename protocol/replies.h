// Reading the organiser's replies to a command and to an upload.
#pragma once

#include <cstdint>

#include "protocol/packet.h"

// Reply status words, at data offsets 1 and 2.
constexpr uint16_t REPLY_STATUS = PACKET_DATA + 1;

int16_t ReadCommandReply();
int16_t ReadUploadReply();
