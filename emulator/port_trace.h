// A trace of the port bus for the engineer: every access to a port (virtual
// time, in or out, port, value) and every interrupt taken (its vector), one
// line each, in the order they happen:
//
//     0.000125000 out 03FB 83
//     0.000130000 in  03FD 60
//     0.002500000 int 0C
//
// While it lives, the bus it is given reports to it. A write that fails (a
// full disk, the file size limit) ends the trace there, and Close says so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "emulator/virtual_clock.h"

class PortBus;

class PortTrace {
public:
    // Writes to path; nullptr with a message in error when it cannot.
    static std::unique_ptr<PortTrace> Open(const std::string& path, PortBus& bus, const Clock& clock,
                                           std::string& error);
    PortTrace(std::FILE* out, PortBus& bus, const Clock& clock);
    ~PortTrace();
    // Ends the trace and closes the file: the reason (an errno) the first
    // write that failed did, or 0 when every line was written.
    int Close();
    PortTrace(const PortTrace&) = delete;
    PortTrace& operator=(const PortTrace&) = delete;

    void Access(bool out, uint16_t port, uint8_t value);
    void Interrupt(uint8_t vector);

private:
    void Time();
    void Written(int result);

    std::FILE* out_;
    int writeError_ = 0;
    PortBus& bus_;
    const Clock& clock_;
};
