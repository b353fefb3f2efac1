/*
 * Sets up a machine with a virtual organiser on COM1 and keeps the program's code bound to it for
 * the object's lifetime, gathering what it prints in console_.
 */
#include "host/scratch_machine.h"

#include <utility>

#include "link/clock.h"
#include "platform/emulated/binding.h"
#include "platform/machine_type.h"
#include "platform/platform.h"
#include "transfer/transfer_job.h"

ScratchMachine::ScratchMachine(const HostOptions& options) {
    MachineConfig config;
    config.kind = options.machine;
    machine_ = std::make_unique<Machine>(config);
    // The callback holds this, so the object must stay where it was built.
    machine_->GetDos().onStdout = [this](const char* bytes, size_t length) { console_.append(bytes, length); };
    if (options.diskFault) machine_->GetDos().SetDiskFault(*options.diskFault);
    organiser_ = std::make_unique<VirtualOrganiser>(OrganiserSettings{});
    organiser_->Attach(*machine_->SerialPort(0), machine_->GetClock());
    // The start-up calls below name no machine, so the binding must come first.
    BindMachine(machine_.get());
    DetectMachineType();
    ClockStartup();
    InstallDosHandlers();  // as the program's start-up does: a disk error is answered Fail
}

ScratchMachine::~ScratchMachine() {
    TransferJob.files.clear();
    TransferJob.addInFiles.clear();
    // Unbound before the machine itself is destroyed.
    BindMachine(nullptr);
    organiser_.reset();
}

std::string ScratchMachine::TakeConsole() { return std::exchange(console_, std::string()); }
