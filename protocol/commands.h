// The protocol's upper layer: two-letter commands and the end of an upload
// run.
#pragma once

#include <cstdint>

#include "protocol/packet.h"

constexpr uint16_t COMMAND_TEXT_SIZE = 512;
// A command's packet carries "C" and the two letters of its word.
constexpr uint16_t COMMAND_PACKET_LENGTH = 3;

extern char commandText[COMMAND_TEXT_SIZE];

int16_t SendCommand(const char* word);
int16_t SendLinkEnd();
