// What both machines' BIOSes put behind the hardware interrupt vectors a
// program has not taken over: a handler that only ends the interrupt.
#pragma once

#include <cstdint>
#include <initializer_list>

class Machine;

// Points the eight vectors from firstVector at a handler that sends a
// non-specific EOI to each controller command port in turn (a slave's
// first, then its master's).
void InstallEndOfInterruptHandlers(Machine& machine, uint8_t firstVector, std::initializer_list<uint16_t> commandPorts);
