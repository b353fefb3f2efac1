// The link channel: the direct serial link in full; every operation of the
// block link goes to its own forms.
#include "link/link.h"

#include "blocklink/block_channel.h"
#include "link/clock.h"
#include "platform/machine_type.h"
#include "serial/serial.h"

uint8_t linkKind = 0;
int16_t serialPort = 0;
int16_t linkDirection = DIR_NONE;
uint8_t lastDirection = DIR_NONE;

namespace {

constexpr int16_t RING_BYTES = 3072;
constexpr int16_t DRIVER_TIMEOUT_SECONDS = 2;
constexpr int CLEAR_TO_SEND_SAMPLES = 60;
constexpr uint16_t CLEAR_TO_SEND_INTERVAL_MS = 1000;

// The five positions of a port configuration, as codes for the driver.
struct PortSettings {
    int16_t baudIndex;
    int16_t parityCode;
    int16_t dataBitsCode;
    int16_t stopBitsCode;
    int16_t flowControl;
};

struct CharCode {
    char character;
    int16_t code;
};

const CharCode BAUD_CODES[] = {{'0', 8}, {'1', 4}, {'2', 5}, {'3', 2}, {'4', 6}, {'6', 3}};
constexpr int16_t DEFAULT_BAUD_INDEX = 7;
const CharCode PARITY_CODES[] = {{'E', 3}, {'O', 1}};
const CharCode DATA_BITS_CODES[] = {{'7', 2}};
const CharCode STOP_BITS_CODES[] = {{'2', 3}};
const CharCode FLOW_CODES[] = {{'X', 1}};

template <int N>
int16_t CodeOf(char c, const CharCode (&table)[N], int16_t otherwise) {
    for (const CharCode& entry : table) {
        if (entry.character == c) return entry.code;
    }
    return otherwise;
}

// Reads the first five characters; a NUL ends the string early and takes
// the default for it and every later position.
PortSettings ParsePortConfig(const char* config) {
    char c[5] = {0, 0, 0, 0, 0};
    for (int i = 0; config != nullptr && i < 5 && config[i] != '\0'; ++i) c[i] = config[i];
    return PortSettings{CodeOf(c[0], BAUD_CODES, DEFAULT_BAUD_INDEX), CodeOf(c[1], PARITY_CODES, 0),
                        CodeOf(c[2], DATA_BITS_CODES, 3), CodeOf(c[3], STOP_BITS_CODES, 1),
                        CodeOf(c[4], FLOW_CODES, 0)};
}

int16_t ClearToSendBit() { return MachineType == MACHINE_PC98 ? PC98_STATUS_CTS : AT_STATUS_CTS; }

void EnterDirection(int16_t wanted) {
    if (linkDirection == wanted) return;
    if (linkDirection != DIR_NONE) LinkEndDirection();
    LinkSetDirection(wanted);
}

}  // namespace

int16_t LinkOpen(uint8_t kind, int16_t port, const char* config) {
    linkDirection = DIR_NONE;
    linkKind = kind;
    if (kind != LINK_DIRECT) return BlockChannelOpen(kind, port, config);
    const PortSettings p = ParsePortConfig(config);
    serialPort = static_cast<int16_t>(port - 1);
    const int16_t result =
        SerialOpen(serialPort, p.baudIndex, p.dataBitsCode, p.parityCode, p.stopBitsCode, p.flowControl, RING_BYTES);
    SerialSetTimeout(DRIVER_TIMEOUT_SECONDS);
    return result;
}

int16_t LinkClose() {
    if (linkKind == LINK_DIRECT) {
        SerialClose(serialPort);
    } else {
        BlockChannelClose();
    }
    return 0;
}

int16_t LinkSetDirection(int16_t direction) {
    linkDirection = direction;
    lastDirection = static_cast<uint8_t>(direction);
    if (linkKind != LINK_DIRECT) BlockChannelSetDirection(direction);
    return 0;
}

int16_t LinkEndDirection() {
    linkDirection = DIR_NONE;
    if (linkKind != LINK_DIRECT) BlockChannelEndDirection();
    return 0;
}

int16_t LinkWaitClearToSend() {
    if (linkKind != LINK_DIRECT) return 0;
    if (AbortKeyPressed()) return RESULT_ABORTED;
    for (int sample = 0; sample < CLEAR_TO_SEND_SAMPLES; ++sample) {
        if (SerialStatus(serialPort) & ClearToSendBit()) return 0;
        if (lastDirection == DIR_RECEIVE && SerialRxCount(serialPort) != 0) SerialGetByte(serialPort);
        if (AbortKeyPressed()) return RESULT_ABORTED;
        DelayMs(CLEAR_TO_SEND_INTERVAL_MS);
    }
    return -1;
}

int16_t LinkSendByte(uint8_t value) {
    if (linkKind != LINK_DIRECT) return BlockChannelSendByte(value);
    for (;;) {
        const int16_t r = LinkWaitClearToSend();
        if (r != 0) return r;
        if (SerialPutByte(serialPort, value) == 0) return 0;
    }
}

int16_t LinkReceiveByte(uint8_t* out) {
    if (linkKind != LINK_DIRECT) return BlockChannelReceiveByte(out);
    for (;;) {
        if (AbortKeyPressed()) return RESULT_ABORTED;
        if (SerialRxCount(serialPort) != 0) {
            *out = static_cast<uint8_t>(SerialGetByte(serialPort));
            return 0;
        }
    }
}

int16_t LinkSendBytes(const uint8_t* data, uint16_t count) {
    if (linkKind != LINK_DIRECT) return BlockChannelSendBytes(data, count);
    for (uint16_t i = 0; i < count; ++i) {
        const int16_t r = LinkSendByte(data[i]);
        if (r != 0) return r;
    }
    return 0;
}

int16_t LinkReceiveBytes(uint8_t* buffer, uint16_t count) {
    if (linkKind != LINK_DIRECT) return BlockChannelReceiveBytes(buffer, count);
    for (uint16_t i = 0; i < count; ++i) {
        const int16_t r = LinkReceiveByte(&buffer[i]);
        if (r != 0) return r;
    }
    return 0;
}

int16_t LinkAutoSendByte(uint8_t value) {
    EnterDirection(DIR_SEND);
    const int16_t r = LinkSendByte(value);
    LinkEndDirection();
    return r;
}

int16_t LinkAutoSendBytes(const uint8_t* data, uint16_t count) {
    EnterDirection(DIR_SEND);
    return LinkSendBytes(data, count);
}

int16_t LinkAutoReceiveByte(uint8_t* out) {
    EnterDirection(DIR_RECEIVE);
    return LinkReceiveByte(out);
}

int16_t LinkAutoReceiveBytes(uint8_t* buffer, uint16_t count) {
    EnterDirection(DIR_RECEIVE);
    return LinkReceiveBytes(buffer, count);
}
