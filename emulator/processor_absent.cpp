// The processor of a build without the Unicorn library: a DOS program cannot
// be run, and saying so is all it does.
#include <stdexcept>

#include "emulator/processor.h"

std::string ProcessorCoreVersion() { return "none"; }

bool ProcessorBuiltIn() { return false; }

Processor::Processor(Machine& machine) : machine_(machine) {
    throw std::runtime_error(
        "this hakobu was built without the x86 processor (the Unicorn library, "
        "libunicorn-dev); install it and build again");
}

Processor::~Processor() = default;

void Processor::Start(const RealModeEntry&) {}

int Processor::Run() { return 0; }

void Processor::RequestStop() {}
