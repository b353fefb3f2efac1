// The PC's serial port as hakobu-organiser sees it from its end of a real
// line: the virtual organiser plugs into it as into a chip. What the
// organiser sends goes out on the line at once (the organiser already paces
// it); what comes in reaches the organiser one per character time; the
// organiser's RTS and DTR are announced where the line carries them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "lines/paced_delivery.h"

class RemotePort : public SerialLineSide {
public:
    explicit RemotePort(Clock& clock);

    // The line's side: where the organiser's bytes and control lines go
    // (sendControl stays empty on a line that carries none).
    std::function<void(uint8_t data)> sendData;
    std::function<void(uint8_t lines)> sendControl;
    // From the line: a byte the PC sent, the PC's announced control lines.
    void FromLine(uint8_t data) {
        ++received_;
        delivery_.Push(data);
    }
    void FromLineControl(uint8_t lines);
    // From the line: the PC's port opened or closed, on a line that says so
    // in its data; onPortChange is told once the bytes before it are delivered.
    void FromPortChange();
    std::function<void()> onPortChange;
    size_t Room() const { return delivery_.Room(); }
    // Announces the organiser's lines again (a new peer came).
    void Announce();
    // The clock's time of the last byte either way.
    Nanos LastTraffic() const { return lastTraffic_; }
    bool Idle() const { return delivery_.Waiting() == 0; }

    // The chip's side, as the organiser uses it.
    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override;
    void SetModemInputs(const ModemInputs& inputs) override;
    // The PC's settings as the organiser takes them: its own (9600 8N1); a
    // real line does not carry the sender's frame format.
    FrameFormat Format() const override { return format_; }
    ModemOutputs Outputs() const override { return outputs_; }

private:
    Clock& clock_;
    FrameFormat format_;
    PacedDelivery delivery_;
    ModemOutputs outputs_;
    uint8_t announced_ = 0;
    Nanos lastTraffic_ = 0;
    uint64_t received_ = 0;
    uint64_t delivered_ = 0;
    // For each port change still to tell: how many bytes came before it.
    std::deque<uint64_t> changesAfter_;
};
