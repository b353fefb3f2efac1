#include "emulator/port_trace.h"

#include <cerrno>
#include <cstring>

#include "emulator/host_files.h"
#include "emulator/port_bus.h"
#include "emulator/written_file.h"

namespace {
// A run can make millions of accesses: written in large blocks, not line by line.
constexpr size_t TRACE_BUFFER = 1 << 20;
}  // namespace

std::unique_ptr<PortTrace> PortTrace::Open(const std::string& path, PortBus& bus, const Clock& clock,
                                           std::string& error) {
    std::FILE* out = OpenHostFile(Utf8Path(path), "w");
    if (out == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::setvbuf(out, nullptr, _IOFBF, TRACE_BUFFER);
    return std::make_unique<PortTrace>(out, bus, clock);
}

PortTrace::PortTrace(std::FILE* out, PortBus& bus, const Clock& clock) : out_(out), bus_(bus), clock_(clock) {
    bus_.SetTrace(this);
}

PortTrace::~PortTrace() { Close(); }

int PortTrace::Close() {
    if (out_ == nullptr) return writeError_;
    bus_.SetTrace(nullptr);
    writeError_ = CloseWritten(out_, writeError_);
    out_ = nullptr;
    return writeError_;
}

void PortTrace::Written(int result) {
    if (writeError_ == 0) writeError_ = WriteFailure(result);
}

void PortTrace::Time() {
    const Nanos now = clock_.Now();
    Written(std::fprintf(out_, "%lld.%09lld ", static_cast<long long>(now / NANOS_PER_SECOND),
                         static_cast<long long>(now % NANOS_PER_SECOND)));
}

void PortTrace::Access(bool out, uint16_t port, uint8_t value) {
    if (writeError_ != 0) return;
    Time();
    Written(std::fprintf(out_, "%s %04X %02X\n", out ? "out" : "in ", port, value));
}

void PortTrace::Interrupt(uint8_t vector) {
    if (writeError_ != 0) return;
    Time();
    Written(std::fprintf(out_, "int %02X\n", vector));
}
