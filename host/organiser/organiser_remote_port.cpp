#include "host/organiser/organiser_remote_port.h"

#include "lines/nullmodem_framing.h"
#include "organiser/virtual_organiser.h"

RemotePort::RemotePort(Clock& clock)
    : clock_(clock),
      format_(MakeFrameFormat(ORGANISER_BITS_PER_SECOND, 8, Parity::None, 1)),
      delivery_(
          clock, [this] { return format_.FrameTime(); },
          [this](uint8_t data) {
              lastTraffic_ = clock_.Now();
              if (onTransmit) onTransmit(data, format_);
              ++delivered_;
              while (!changesAfter_.empty() && changesAfter_.front() == delivered_) {
                  changesAfter_.pop_front();
                  if (onPortChange) onPortChange();
              }
          }) {}

void RemotePort::FromPortChange() {
    if (delivered_ == received_) {
        if (onPortChange) onPortChange();
        return;
    }
    changesAfter_.push_back(received_);
}

void RemotePort::FromLineControl(uint8_t lines) {
    outputs_ = ModemOutputs{(lines & CONTROL_DTR) != 0, (lines & CONTROL_RTS) != 0, (lines & CONTROL_BREAK) != 0};
    if (onModemOutputs) onModemOutputs(outputs_);
}

void RemotePort::Announce() {
    if (sendControl) sendControl(announced_);
}

void RemotePort::ReceiveCharacter(uint8_t data, const FrameFormat&) {
    lastTraffic_ = clock_.Now();
    if (sendData) sendData(data);
}

void RemotePort::SetModemInputs(const ModemInputs& inputs) {
    // The organiser's RTS arrives as the PC's CTS, its DTR as the PC's DSR.
    announced_ = static_cast<uint8_t>((inputs.cts ? CONTROL_RTS : 0) | (inputs.dsr ? CONTROL_DTR : 0));
    Announce();
}
