// The driver's state: one entry per port, shared by the main line and the
// receive interrupt (each shared value a single 16-bit word). What the
// interrupt writes and the main line polls, and the reverse, is volatile,
// so that a polling loop reads it afresh every time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int SERIAL_PORT_SLOTS = 3;

struct SerialPortState {
    int16_t savedIntEnable;   // PC-98: the interrupt-enable byte found at set-up
    int16_t savedMasterMask;  // the port's master mask bit as it was, or 0
    int16_t savedSlaveMask;   // the same on the PC-98 slave
    FarPtr rxBuffer;
    int16_t irqIndex;  // PC-98 ports 1 and 2: the board's routing index
    FarPtr savedVector;
    volatile int16_t rxHead;
    volatile int16_t rxTail;
    int16_t flowControl;
    volatile int16_t xoffSent;
    volatile int16_t txEnabled;
    int16_t bufferSize;
    int16_t lowWater;
    int16_t highWater;
    int16_t isOpen;
};

extern SerialPortState serialPorts[SERIAL_PORT_SLOTS];
extern int16_t ioPauseCounter;
extern int16_t timeoutSeconds;

// Bytes waiting in the port's ring.
int16_t RingFill(const SerialPortState& state);
// Waits, without limit, until the port's transmitter is completely empty.
void SerialWaitTransmitterEmpty(int16_t port);
