// A line is what COM1's cable plugs into: the virtual organiser, a block-link
// peer, a real serial device or a TCP peer. It is wired null-modem: its RTS
// drives our CTS, its DTR our DSR and DCD.
#pragma once

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class Line {
public:
    virtual ~Line() = default;
    // Plugs into a serial port's line side (setting its onTransmit and
    // onModemOutputs, driving its inputs) on the machine's clock. The port
    // and the clock outlive the line.
    virtual void Attach(SerialLineSide& port, Clock& clock) = 0;
};
