// The PC-98 BIOS services and what its BIOS leaves in memory: INT 1Ch
// (calendar clock), the work-area bytes, and default handlers for the
// hardware interrupt vectors that end the interrupt at both controllers, as
// the BIOS's own handlers do.
#pragma once

class Machine;

void InstallPc98Bios(Machine& machine);
