// The line side of a serial chip: where COM1's cable plugs in. A chip shifts
// characters out in its programmed frame format and raises its modem outputs;
// whatever sits on the cable hands it characters (each complete at the moment
// its last stop bit ends) and sets its modem inputs. The chip never knows what
// it is wired to.
#pragma once

#include <cstdint>
#include <functional>

#include "emulator/virtual_clock.h"

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

// The fewest data bits a character has, and the stop lengths in half bits,
// as both chips' registers give them.
constexpr uint8_t DATA_BITS_MIN = 5;
constexpr uint8_t STOP_HALF_BITS_ONE = 2;
constexpr uint8_t STOP_HALF_BITS_ONE_AND_HALF = 3;
constexpr uint8_t STOP_HALF_BITS_TWO = 4;

struct FrameFormat {
    Nanos bitTime = 0;  // 0 while the chip has no bit clock
    uint8_t dataBits = 8;
    Parity parity = Parity::None;
    uint8_t stopHalfBits = STOP_HALF_BITS_ONE;

    // Start bit, data bits, parity bit and stop bits.
    Nanos FrameTime() const {
        const int halfBits = 2 * (1 + dataBits + (parity == Parity::None ? 0 : 1)) + stopHalfBits;
        return bitTime * halfBits / 2;
    }
    // The bits of a byte that a character of this format carries.
    uint8_t DataMask() const { return static_cast<uint8_t>((1u << dataBits) - 1); }
    uint32_t BitsPerSecond() const {
        return bitTime > 0 ? static_cast<uint32_t>((NANOS_PER_SECOND + bitTime / 2) / bitTime) : 0;
    }
    friend bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

FrameFormat MakeFrameFormat(uint32_t bitsPerSecond, uint8_t dataBits, Parity parity, uint8_t stopBits);

struct ModemOutputs {
    bool dtr = false;
    bool rts = false;
    bool breakOn = false;
    friend bool operator==(const ModemOutputs&, const ModemOutputs&) = default;
};

struct ModemInputs {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

// What a receiver samples from one character sent with another frame format:
// it syncs on the start bit and samples the middle of each of its own bit
// times on the sender's waveform (idle mark after the sender's stop bits).
struct SampledCharacter {
    uint8_t data = 0;
    bool framingError = false;
    bool parityError = false;
};
SampledCharacter SampleCharacter(uint8_t data, const FrameFormat& sent, const FrameFormat& receiver);

class SerialLineSide {
public:
    virtual ~SerialLineSide() = default;

    // Input pins.
    virtual void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) = 0;
    virtual void SetModemInputs(const ModemInputs& inputs) = 0;

    // What the chip presents to the line now.
    virtual FrameFormat Format() const = 0;
    virtual ModemOutputs Outputs() const = 0;

    // Output pins, wired by whatever plugs into the line. onTransmit is
    // called when a character's last stop bit has left the chip.
    std::function<void(uint8_t data, const FrameFormat& format)> onTransmit;
    std::function<void(const ModemOutputs& outputs)> onModemOutputs;
    // Set by a line with a pace of its own (a real one): whether it takes a
    // character now. A chip holds a finished character (its transmitter not
    // yet empty) until the line takes it, looking again a quarter of its
    // frame later; unset, the line takes every character as it ends.
    std::function<bool()> takesCharacter;
    bool LineTakesCharacter() const { return !takesCharacter || takesCharacter(); }
    static constexpr int HOLD_RECHECKS_PER_FRAME = 4;
};
