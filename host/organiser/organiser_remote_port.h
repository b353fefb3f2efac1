// The PC's serial port as hakobu-organiser sees it from its end of a real
// line: the virtual organiser plugs into it as into a chip. What the
// organiser sends goes out on the line at once (the organiser already paces
// it); what comes in reaches the organiser one per character time; the
// organiser's RTS and DTR are announced where the line carries them, its
// RTS held off as well while bytes wait for the organiser (so a PC that
// sends faster than the line's rate is paused, not queued without end).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "lines/paced_delivery.h"
#include "organiser/cts_watch.h"

class RemotePort : public SerialLineSide {
public:
    explicit RemotePort(Clock& clock);

    // The line's side: where the organiser's bytes and control lines go
    // (sendControl stays empty on a line that carries none).
    std::function<void(uint8_t data)> sendData;
    std::function<void(uint8_t lines)> sendControl;
    // From the line: a byte the PC sent, the PC's announced control lines.
    void FromLine(uint8_t data);
    void FromLineControl(uint8_t lines);
    // From the line: the PC's port opened or closed, on a line that says so
    // in its data; onPortChange is told once the bytes before it are delivered.
    void FromPortChange();
    std::function<void()> onPortChange;
    size_t Room() const { return delivery_.Room(); }
    // Announces the organiser's lines again (a new peer came).
    void Announce();
    // Told how many bytes a PC sent against the CTS announced to it, as
    // each spell of CTS off ends.
    std::function<void(size_t bytes)> onAgainstCts;
    // The clock's time of the last byte either way, and of the last byte or
    // announcement from the line.
    Nanos LastTraffic() const { return lastTraffic_; }
    Nanos LastFromLine() const { return lastFromLine_; }
    // The bytes waiting to reach the organiser, beyond which the CTS
    // announced goes off, and at which it comes back.
    static constexpr size_t BACKLOG_STOP = 64;
    static constexpr size_t BACKLOG_RESUME = 16;
    bool Idle() const { return delivery_.Waiting() == 0; }

    // The chip's side, as the organiser uses it.
    void ReceiveCharacter(uint8_t data, const FrameFormat& sentWith) override;
    void SetModemInputs(const ModemInputs& inputs) override;
    // The frame the PC's bytes come in: the organiser's own (9600 8N1), but
    // on a line that carries the sender's frame format (RFC 2217), which
    // sets it for the peer's connection.
    FrameFormat Format() const override { return format_; }
    void SetFormat(const FrameFormat& format) { format_ = format; }
    static FrameFormat OwnFormat();
    ModemOutputs Outputs() const override { return outputs_; }

private:
    Clock& clock_;
    FrameFormat format_;
    PacedDelivery delivery_;
    ModemOutputs outputs_;
    void Backlog();

    bool organiserCts_ = false;
    bool organiserDsr_ = false;
    bool backlogged_ = false;
    CtsWatch ctsWatch_;
    Nanos lastTraffic_ = 0;
    Nanos lastFromLine_ = 0;
    // A port change (no lines) or the PC's new control lines, with how
    // many bytes came before it.
    struct Change {
        uint64_t after;
        std::optional<uint8_t> lines;
    };
    void Queue(const Change& change);
    void Apply(const Change& change);

    uint64_t received_ = 0;
    uint64_t delivered_ = 0;
    std::deque<Change> changes_;
};
