#include "protocol/commands.h"

#include <cstdio>

#include "protocol/packet_receive.h"
#include "protocol/replies.h"

char commandText[COMMAND_TEXT_SIZE];

int16_t SendCommand(const char* word) {
    std::snprintf(commandText, sizeof commandText, "C%s", word);
    packetBlock = 1;
    BuildPacket(reinterpret_cast<const uint8_t*>(commandText), COMMAND_PACKET_LENGTH);
    int16_t r = SendPacket();
    if (r == 0) r = SendEndOfTransmission();
    if (r != 0) return r;
    return ReadCommandReply();
}

int16_t SendLinkEnd() { return SendCommand("LE"); }
