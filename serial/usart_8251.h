// The PC-98's 8251 USART as the drivers program it (the serial port driver
// and the block link's): the command and mode bytes they write, the status
// bits they test, and the 8253 counter that clocks the built-in port.
#pragma once

#include <cstdint>

constexpr uint8_t USART_TRANSMIT_ENABLE = 0x01;
constexpr uint8_t USART_DTR = 0x02;
constexpr uint8_t USART_RECEIVE_ENABLE = 0x04;
constexpr uint8_t USART_RTS = 0x20;

constexpr uint8_t USART_RESET_IDLE = 0x00;  // six of these reach command mode from any state
constexpr int USART_RESET_IDLE_WRITES = 6;
constexpr uint8_t USART_INTERNAL_RESET = 0x40;
constexpr uint8_t USART_ERROR_RESET = 0x10;
// Transmit enable, DTR, receive enable, error reset, RTS.
constexpr uint8_t USART_COMMAND_RUN = 0x37;
constexpr uint8_t USART_COMMAND_OFF = 0x00;
// Transmit enable and receive enable, kept on by SerialSetControl.
constexpr uint8_t USART_COMMAND_ENABLES = 0x05;

constexpr uint8_t MODE_STOP_SHIFT = 6;
constexpr uint8_t MODE_PARITY_SHIFT = 4;
constexpr uint8_t MODE_LENGTH_SHIFT = 2;
constexpr uint8_t MODE_CLOCK_X16 = 0x02;
constexpr uint8_t MODE_LENGTH_MASK = 0x0C;
constexpr uint8_t MODE_LENGTH_8 = 0x0C;
constexpr uint8_t MODE_LENGTH_7 = 0x08;
constexpr uint8_t MODE_PARITY_ENABLE = 0x10;
constexpr uint8_t MODE_PARITY_EVEN = 0x20;
constexpr uint8_t MODE_STOP_1 = 0x40;
constexpr uint8_t MODE_STOP_2 = 0xC0;
constexpr uint8_t MODE_STOP_2_BIT = 0x80;

constexpr uint8_t USART_TRANSMITTER_READY = 0x01;
constexpr uint8_t USART_RECEIVER_READY = 0x02;
constexpr uint8_t USART_TRANSMITTER_EMPTY = 0x04;
constexpr uint8_t USART_PARITY_ERROR = 0x08;
constexpr uint8_t USART_OVERRUN_ERROR = 0x10;
constexpr uint8_t USART_FRAMING_ERROR = 0x20;
constexpr uint8_t USART_ERRORS = USART_PARITY_ERROR | USART_OVERRUN_ERROR | USART_FRAMING_ERROR;
constexpr uint8_t USART_DSR = 0x80;
// The status bits the status word passes on.
constexpr uint8_t USART_STATUS_REPORTED =
    USART_DSR | USART_FRAMING_ERROR | USART_OVERRUN_ERROR | USART_TRANSMITTER_EMPTY;

// The PC-98's signal-status ports: a low bit means the line is on.
constexpr uint8_t SIGNAL_CTS_OFF = 0x40;
constexpr uint8_t SIGNAL_RI_OFF = 0x20;
// Interrupt-enable ports: the receive interrupt.
constexpr uint8_t INT_ENABLE_RECEIVE = 0x01;

// Counter 2 of the 8253, which clocks the built-in port.
constexpr uint16_t PC98_TIMER_MODE = 0x77;
constexpr uint16_t PC98_TIMER_COUNTER2 = 0x75;
constexpr uint8_t PC98_COUNTER2_SQUARE_WAVE = 0xB6;  // counter 2, low then high, mode 3, binary
