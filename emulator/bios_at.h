// The PC/AT BIOS services and what its BIOS leaves in memory: INT 1Ah (tick
// count, clock time, clock date), the serial-port bases in its data area,
// and default handlers for the hardware interrupt vectors that end the
// interrupt at the controller, as the BIOS's own handlers do.
#pragma once

class Machine;

void InstallAtBios(Machine& machine);
