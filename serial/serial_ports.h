// The driver's constant hardware tables: which ports, vectors and mask bits
// each serial port uses, and the rate divisors.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int AT_SERIAL_PORTS = 2;
constexpr int PC98_SERIAL_PORTS = 3;
constexpr int BAUD_INDEXES = 10;

struct AtPortRegisters {
    uint16_t data;             // also the divisor's low byte with the latch selected
    uint16_t interruptEnable;  // also the divisor's high byte
    uint16_t lineControl;
    uint16_t modemControl;
    uint16_t lineStatus;
    uint16_t modemStatus;
    uint8_t vector;
    uint8_t maskBit;
};
extern const AtPortRegisters AT_PORTS[AT_SERIAL_PORTS];

struct Pc98PortRegisters {
    uint16_t command;  // write: command; read: status
    uint16_t data;
    uint16_t interruptEnable;
    uint16_t signalStatus;
};
extern const Pc98PortRegisters PC98_PORTS[PC98_SERIAL_PORTS];

// The built-in port's interrupt line.
constexpr uint8_t PC98_PORT0_VECTOR = 0x0C;
constexpr uint8_t PC98_PORT0_MASK_BIT = 0x10;
constexpr uint8_t PC98_PORT0_EOI = 0x64;

// The expansion board's routings, by routing index; usable is false where
// the board gives no complete routing (the driver refuses those).
struct Pc98Routing {
    bool usable;
    uint8_t vector;
    bool onSlave;
    uint8_t maskBit;
    uint8_t specificEoi;
};
constexpr int PC98_ROUTINGS = 7;
extern const Pc98Routing PC98_ROUTING[PC98_ROUTINGS];
// Routing indexes above this one are lines of the slave controller.
constexpr int16_t PC98_LAST_MASTER_ROUTING = 2;

// The board-setting ports of channels 1 and 2 (their low two bits).
constexpr uint16_t PC98_BOARD_SETTING_PORT1 = 0xB0;
constexpr uint16_t PC98_BOARD_SETTING_PORT2 = 0xB2;
constexpr uint8_t PC98_BOARD_SETTING_BITS = 0x03;
constexpr int16_t PC98_PORT2_ROUTING_OFFSET = 3;

// The time-out clocks.
constexpr uint16_t PC98_DISPLAY_STATUS = 0xA0;
constexpr uint8_t PC98_VERTICAL_RETRACE = 0x20;
constexpr int16_t PC98_RETRACE_CHANGES_PER_SECOND = 60;
constexpr uint8_t AT_TIME_OF_DAY_INTERRUPT = 0x1A;
constexpr uint8_t AT_READ_TICK_COUNT = 0x00;
constexpr int16_t AT_TICKS_PER_SECOND = 18;

extern const uint16_t AT_DIVISORS[BAUD_INDEXES];
extern const uint16_t PC98_DIVISORS[2][BAUD_INDEXES];  // by clock-select bit
