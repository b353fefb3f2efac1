// The chips of one machine and how they are wired: which sits at which ports
// and which interrupt line goes where. A board is built into a Machine.
#pragma once

#include <memory>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"

class Machine;

class Board {
public:
    virtual ~Board() = default;
    // The serial ports in the program's numbering (PC/AT 0 and 1; PC-98 0 to
    // 2); nullptr where the machine has none.
    virtual SerialLineSide* SerialPort(int index) = 0;
    // The system timer's next interrupt, for a processor halted with
    // interrupts enabled: a real board's timer would wake it. The board
    // raises no timer interrupt otherwise (the BIOS serves its tick count
    // from the clock). NEVER where none would come (no periodic timer, or
    // its line masked).
    virtual Nanos NextTimerInterrupt() const { return NEVER; }
    // Raises that interrupt: one edge on the controller's timer input.
    virtual void RaiseTimerInterrupt() {}
};

std::unique_ptr<Board> MakeAtBoard(Machine& machine);
std::unique_ptr<Board> MakePc98Board(Machine& machine);
