// The serial port driver: interrupt-driven reception into a ring per port,
// optional XON/XOFF flow control, CTS- and DSR-aware sending and a time-out
// in seconds. Ports 0 and 1 on a PC/AT (8250-family UART), 0 to 2 on a PC-98
// (8251 USART; 1 and 2 on the expansion board).
#pragma once

#include <cstdint>

// Set-up and release.
int16_t SerialOpen(int16_t port, int16_t baudIndex, int16_t dataBitsCode, int16_t parityCode, int16_t stopBitsCode,
                   int16_t flowControl, int16_t bufferSize);
void SerialClose(int16_t port);
void SerialSetControl(int16_t port, int16_t value);
void IoPause();

// Receive interrupt.
void SerialIsr0();
void SerialIsr1();
void SerialIsr2();
void SerialReceiveInterrupt(int16_t port);
void SerialEndOfInterrupt(int16_t port);

// Transmit, status and timed reads on an open port.
int16_t SerialTryPut(int16_t port, int16_t byte);
int16_t SerialPutByte(int16_t port, int16_t byte);
int16_t SerialRxCount(int16_t port);
int16_t SerialGetByte(int16_t port);
int16_t SerialPollByte(int16_t port);
int16_t SerialStatus(int16_t port);
void SerialSetTimeout(int16_t seconds);

// Status word bits.
constexpr int16_t AT_STATUS_XOFF = 0x01;
constexpr int16_t AT_STATUS_CTS = 0x10;
constexpr int16_t AT_STATUS_DSR = 0x20;
constexpr int16_t PC98_STATUS_RI = 0x01;
constexpr int16_t PC98_STATUS_CTS = 0x02;
constexpr int16_t PC98_STATUS_XOFF = 0x40;
constexpr int16_t PC98_STATUS_DSR = 0x80;
