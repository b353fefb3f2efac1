#include "host/organiser/organiser_remote_port.h"

#include "lines/nullmodem_framing.h"
#include "organiser/virtual_organiser.h"

RemotePort::RemotePort(Clock& clock)
    : clock_(clock),
      format_(OwnFormat()),
      delivery_(
          clock, [this] { return format_.FrameTime(); },
          [this](uint8_t data) {
              lastTraffic_ = clock_.Now();
              if (onTransmit) onTransmit(data, format_);
              ++delivered_;
              Backlog();
              while (!changes_.empty() && changes_.front().after == delivered_) {
                  const Change change = changes_.front();
                  changes_.pop_front();
                  Apply(change);
              }
          }) {}

FrameFormat RemotePort::OwnFormat() { return MakeFrameFormat(ORGANISER_BITS_PER_SECOND, 8, Parity::None, 1); }

void RemotePort::Apply(const Change& change) {
    if (!change.lines) {
        if (onPortChange) onPortChange();
        return;
    }
    const uint8_t lines = *change.lines;
    outputs_ = ModemOutputs{(lines & CONTROL_DTR) != 0, (lines & CONTROL_RTS) != 0, (lines & CONTROL_BREAK) != 0};
    if (onModemOutputs) onModemOutputs(outputs_);
}

// A change takes effect in order with the data: after the bytes that came
// before it have reached the organiser.
void RemotePort::Queue(const Change& change) {
    if (delivered_ == received_) Apply(change);
    else changes_.push_back(change);
}

void RemotePort::FromLine(uint8_t data) {
    lastFromLine_ = clock_.Now();
    ++received_;
    if (sendControl) ctsWatch_.Arrived();
    delivery_.Push(data);
    Backlog();
}

void RemotePort::FromPortChange() { Queue(Change{received_, std::nullopt}); }

void RemotePort::FromLineControl(uint8_t lines) {
    lastFromLine_ = clock_.Now();
    Queue(Change{received_, lines});
}

void RemotePort::Backlog() {
    const size_t waiting = delivery_.Waiting();
    const bool backlogged = waiting >= BACKLOG_STOP || (backlogged_ && waiting > BACKLOG_RESUME);
    if (backlogged == backlogged_) return;
    backlogged_ = backlogged;
    Announce();
}

void RemotePort::Announce() {
    if (!sendControl) return;
    const bool cts = organiserCts_ && !backlogged_;
    const size_t against = ctsWatch_.Set(cts);
    if (against != 0 && onAgainstCts) onAgainstCts(against);
    sendControl(static_cast<uint8_t>((cts ? CONTROL_RTS : 0) | (organiserDsr_ ? CONTROL_DTR : 0)));
}

void RemotePort::ReceiveCharacter(uint8_t data, const FrameFormat&) {
    lastTraffic_ = clock_.Now();
    if (sendData) sendData(data);
}

void RemotePort::SetModemInputs(const ModemInputs& inputs) {
    // The organiser's RTS arrives as the PC's CTS, its DTR as the PC's DSR.
    organiserCts_ = inputs.cts;
    organiserDsr_ = inputs.dsr;
    Announce();
}
