// The Telnet COM port option (RFC 2217): its subcommands, as a client sends
// them (a server answers each with the same plus SERVER_OFFSET), and their
// values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/serial_line.h"

namespace comport {
constexpr uint8_t SIGNATURE = 0;
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t NOTIFY_LINESTATE = 6;
constexpr uint8_t NOTIFY_MODEMSTATE = 7;
constexpr uint8_t FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t FLOWCONTROL_RESUME = 9;
constexpr uint8_t SET_LINESTATE_MASK = 10;
constexpr uint8_t SET_MODEMSTATE_MASK = 11;
constexpr uint8_t PURGE_DATA = 12;
constexpr uint8_t SERVER_OFFSET = 100;

// SET-PARITY and SET-STOPSIZE values (0 asks for the current one, as it
// does for the rate and the data size).
constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t PARITY_ODD = 2;
constexpr uint8_t PARITY_EVEN = 3;
constexpr uint8_t PARITY_MARK = 4;
constexpr uint8_t PARITY_SPACE = 5;
constexpr uint8_t STOP_ONE = 1;
constexpr uint8_t STOP_TWO = 2;
constexpr uint8_t STOP_ONE_AND_HALF = 3;

// SET-CONTROL values.
constexpr uint8_t FLOW_QUERY = 0;
constexpr uint8_t FLOW_NONE = 1;
constexpr uint8_t FLOW_XON_XOFF = 2;
constexpr uint8_t FLOW_HARDWARE = 3;
constexpr uint8_t BREAK_QUERY = 4;
constexpr uint8_t BREAK_ON = 5;
constexpr uint8_t BREAK_OFF = 6;
constexpr uint8_t DTR_QUERY = 7;
constexpr uint8_t DTR_ON = 8;
constexpr uint8_t DTR_OFF = 9;
constexpr uint8_t RTS_QUERY = 10;
constexpr uint8_t RTS_ON = 11;
constexpr uint8_t RTS_OFF = 12;
constexpr uint8_t INBOUND_FLOW_QUERY = 13;
constexpr uint8_t INBOUND_FLOW_LAST = 19;

// NOTIFY-MODEMSTATE bits: the lines and their changes.
constexpr uint8_t MODEM_DCD = 0x80;
constexpr uint8_t MODEM_RI = 0x40;
constexpr uint8_t MODEM_DSR = 0x20;
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DELTA_DCD = 0x08;
constexpr uint8_t MODEM_RI_TRAILING = 0x04;
constexpr uint8_t MODEM_DELTA_DSR = 0x02;
constexpr uint8_t MODEM_DELTA_CTS = 0x01;
constexpr uint8_t MODEM_ALL = 0xFF;

// PURGE-DATA: the server's buffer of what its port received.
constexpr uint8_t PURGE_RECEIVED = 1;
}  // namespace comport

// A subcommand with its value, framed (IAC SB COM-PORT-OPTION ... IAC SE).
std::vector<uint8_t> ComPortCommand(uint8_t command, const std::vector<uint8_t>& value);
// A rate as SET-BAUDRATE carries it (four bytes, network order) and back.
std::vector<uint8_t> RateValue(uint32_t bitsPerSecond);
uint32_t RateOf(const std::vector<uint8_t>& value);
// A frame format's values, and the format they stand for.
uint8_t ParityValue(Parity parity);
uint8_t StopValue(uint8_t stopHalfBits);
// How a frame format reads to a user ("9600 bit/s 8N1", "4800 bit/s 7M2").
std::string FormatText(uint32_t bitsPerSecond, uint8_t dataBits, uint8_t parityValue, uint8_t stopValue);
// The modem inputs a NOTIFY-MODEMSTATE value stands for.
ModemInputs InputsFromModemState(uint8_t state);
