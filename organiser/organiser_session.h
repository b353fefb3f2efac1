// The organiser's states above its line handling: in its receive state it
// keeps a raw data stream, in its PC-link state it answers packets. The
// virtual organiser hands each byte it takes from the line to the session of
// the transfer in progress, one session a transfer (virtual_organiser.h says
// where a transfer ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "emulator/virtual_clock.h"

// What a session can do on the organiser's side of the cable.
class OrganiserPort {
public:
    virtual ~OrganiserPort() = default;
    // Queues bytes for the PC; they leave one after another at the line's
    // rate, the first after delay (the organiser's answer time).
    virtual void Send(const uint8_t* bytes, size_t count, Nanos delay) = 0;
    virtual Nanos Now() const = 0;
    // Calls action once after delay (at most one pending per session; a new
    // call replaces the old one).
    virtual void After(Nanos delay, std::function<void()> action) = 0;
};

class OrganiserSession {
public:
    virtual ~OrganiserSession() = default;
    // A byte taken from the line, in order.
    virtual void OnByte(uint8_t byte) = 0;
    // True once the session is over and the organiser waits for a new one.
    virtual bool Ended() const = 0;
};
