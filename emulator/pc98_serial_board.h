// A PC-98 expansion board with two serial channels, each an 8251 with its
// own port: B1h / B3h (data, command / status) and B0h for channel 1, B9h /
// BBh and B2h for channel 2. Reading a channel's port gives its routing
// switch in bits 0-1 and its cable signals (low while on: bit 7 CD, bit 6
// CS, bit 5 CI); writing it sets bit 0, which gates the 8251's RxRDY onto
// the interrupt line that the switch selects. The other bits written are
// ignored, and bits 2-4 read 0.
//
// The channels' TxC and RxC come from a fixed oscillator of 153.6 kHz, 9600
// bit/s in the 8251's x16 mode; the driver gives these channels no rate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "emulator/i8251.h"
#include "emulator/pc98_system_ports.h"
#include "emulator/port_device.h"
#include "emulator/virtual_clock.h"

class Pc98SerialBoard : public PortDevice {
public:
    static constexpr uint8_t CHANNELS = 2;
    static constexpr uint8_t SECOND_CHANNEL = 1;  // channel 2, counted from 0
    // Register indexes.
    static constexpr uint8_t REG_CHANNEL1 = 0;  // B0h  R switch and signals, W interrupt enable
    static constexpr uint8_t REG_CHANNEL2 = 1;  // B2h

    static constexpr uint8_t SWITCH_MASK = 0x03;
    static constexpr uint8_t IE_RXRDY = 0x01;
    static constexpr uint32_t CHANNEL_CLOCK_HZ = 153600;
    // Channel 2's routing index is its switch setting plus this, unless 0.
    static constexpr uint8_t CHANNEL2_ROUTING_OFFSET = 3;

    Pc98SerialBoard(Clock& clock, const std::array<uint8_t, CHANNELS>& switches);

    I8251& Usart(uint8_t channel) { return channels_[channel]->usart; }
    Pc98SerialLine& Line(uint8_t channel) { return channels_[channel]->line; }
    // Which interrupt line the switch selects: channel 1 gives 0 to 3,
    // channel 2 gives 0, 4, 5 or 6.
    uint8_t RoutingIndex(uint8_t channel) const;

    // Each channel's interrupt output, on the line its switch selects.
    std::array<std::function<void(bool level)>, CHANNELS> onInterrupt;

    uint8_t ReadRegister(uint8_t reg) override;
    void WriteRegister(uint8_t reg, uint8_t value) override;

private:
    struct Channel {
        explicit Channel(Clock& clock) : usart(clock), line(usart) {}
        I8251 usart;
        Pc98SerialLine line;
        uint8_t interruptEnable = 0;
        bool rxReady = false;
        bool interrupt = false;
    };

    void Update(uint8_t channel);

    std::array<uint8_t, CHANNELS> switches_;
    std::array<std::unique_ptr<Channel>, CHANNELS> channels_;
};
