/*
 * Turns serial port settings into the byte values of Telnet COM port subcommands, and turns
 * received values back into rates, modem inputs and text. No state is kept, and a value without a
 * match gets a default instead of an error.
 */
#include "lines/com_port_option.h"

#include <algorithm>

#include "lines/telnet_stream.h"

using namespace comport;

std::vector<uint8_t> ComPortCommand(uint8_t command, const std::vector<uint8_t>& value) {
    // The fill puts the command in the first byte; the copy overwrites the rest, so an empty value
    // leaves just the command.
    std::vector<uint8_t> payload(1 + value.size(), command);
    std::copy(value.begin(), value.end(), payload.begin() + 1);
    return TelnetSubnegotiation(telnet::COM_PORT, payload);
}

std::vector<uint8_t> RateValue(uint32_t bitsPerSecond) {
    return {static_cast<uint8_t>(bitsPerSecond >> 24), static_cast<uint8_t>(bitsPerSecond >> 16),
            static_cast<uint8_t>(bitsPerSecond >> 8), static_cast<uint8_t>(bitsPerSecond)};
}

uint32_t RateOf(const std::vector<uint8_t>& value) {
    uint32_t rate = 0;
    for (size_t i = 0; i < 4 && i < value.size(); ++i) rate = rate << 8 | value[i];
    // A short value gives 0, and bytes past the fourth are ignored: 00 00 25 80 gives 2580h, 9600.
    return value.size() >= 4 ? rate : 0;
}

uint8_t ParityValue(Parity parity) {
    switch (parity) {
        case Parity::Odd: return PARITY_ODD;
        case Parity::Even: return PARITY_EVEN;
        case Parity::Mark: return PARITY_MARK;
        case Parity::Space: return PARITY_SPACE;
        case Parity::None: break;
    }
    return PARITY_NONE;
}

uint8_t StopValue(uint8_t stopHalfBits) {
    if (stopHalfBits == STOP_HALF_BITS_ONE_AND_HALF) return STOP_ONE_AND_HALF;
    return stopHalfBits == STOP_HALF_BITS_TWO ? STOP_TWO : STOP_ONE;
}

std::string FormatText(uint32_t bitsPerSecond, uint8_t dataBits, uint8_t parityValue, uint8_t stopValue) {
    constexpr const char PARITY_LETTERS[] = "?NOEMS";
    // Leaving out the terminating null keeps the index within 0 to 5: 3 gives E, 6 gives '?'.
    const char parity = parityValue < sizeof PARITY_LETTERS - 1 ? PARITY_LETTERS[parityValue] : '?';
    const char* stop = stopValue == STOP_ONE            ? "1"
                       : stopValue == STOP_TWO          ? "2"
                       : stopValue == STOP_ONE_AND_HALF ? "1.5"
                                                        : "?";
    return std::to_string(bitsPerSecond) + " bit/s " + std::to_string(dataBits) + parity + stop;
}

// The change bits are ignored: B1h gives CTS, DSR and DCD on, RI off.
ModemInputs InputsFromModemState(uint8_t state) {
    return ModemInputs{(state & MODEM_CTS) != 0, (state & MODEM_DSR) != 0, (state & MODEM_DCD) != 0,
                       (state & MODEM_RI) != 0};
}
