// A machine of the run's kind for looking at files through the program's
// own code, away from the run's line: an in-memory virtual organiser on
// COM1, --disk-fault as the run has it, the program's console bytes kept.
// The program's code is bound to it while it lives.
#pragma once

#include <memory>
#include <string>

#include "emulator/machine.h"
#include "host/options.h"
#include "organiser/virtual_organiser.h"

class ScratchMachine {
public:
    explicit ScratchMachine(const HostOptions& options);
    ~ScratchMachine();
    ScratchMachine(const ScratchMachine&) = delete;
    ScratchMachine& operator=(const ScratchMachine&) = delete;

    Machine& GetMachine() { return *machine_; }
    VirtualOrganiser& Organiser() { return *organiser_; }
    // What the program has printed since the last call.
    std::string TakeConsole();

private:
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<VirtualOrganiser> organiser_;
    std::string console_;
};
