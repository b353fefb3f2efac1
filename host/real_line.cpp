#include "host/real_line.h"

#include <cstdio>
#include <cstdlib>

#include "lines/line_kinds.h"
#include "lines/line_report.h"
#include "lines/paced_delivery.h"
#include "lines/serial_device.h"
#include "lines/tcp_line.h"

namespace {

std::unique_ptr<RealLine> OpenSocket(const LineKind& kind, const std::string& spec, Machine& machine,
                                     const ReadyWait& wait, std::string& error) {
    HostPort address;
    if (!ParseLineAddress(kind, spec, address, error)) return nullptr;
    int fd = -1;
    if (kind.opening == LineOpening::Listen) {
        const int listener = TcpListen(address, error);
        if (listener < 0) return nullptr;
        fd = TcpAccept(listener, error, wait);
        CloseSocket(listener);
    } else {
        fd = TcpConnect(address, error, wait);
    }
    if (fd < 0) return nullptr;
    auto line = std::make_unique<TcpLine>(fd, kind.port("the server on " + AddressText(address.host, address.port)));
    RealTimeEndpoint& endpoint = line->Endpoint();
    return std::make_unique<RealLine>(machine, std::move(line), endpoint, spec);
}

}  // namespace

bool IsRealLineSpec(const std::string& spec) { return FindLineKind(spec, false) != nullptr; }

bool CheckRealLineSpec(const std::string& spec, std::string& error) {
    const LineKind* kind = FindLineKind(spec, false);
    HostPort address;
    return kind != nullptr && (kind->opening == LineOpening::Device || ParseLineAddress(*kind, spec, address, error));
}

std::unique_ptr<RealLine> RealLine::Open(const std::string& spec, Machine& machine, std::string& error,
                                         const ReadyWait& wait) {
    const LineKind* kind = FindLineKind(spec, false);
    if (kind->opening != LineOpening::Device) return OpenSocket(*kind, spec, machine, wait, error);
    SerialDevice device = OpenSerialDevice(spec, error);
    if (!device.line) return nullptr;
    return std::make_unique<RealLine>(machine, std::move(device.line), *device.endpoint, spec);
}

RealLine::RealLine(Machine& machine, std::unique_ptr<Line> line, RealTimeEndpoint& endpoint, std::string name)
    : machine_(machine),
      line_(std::move(line)),
      endpoint_(endpoint),
      name_(std::move(name)),
      pacer_(machine.GetClock()) {
    pacer_.Add(endpoint);
    machine_.SetPacer(&pacer_);
}

RealLine::~RealLine() {
    machine_.SetPacer(nullptr);
    pacer_.Flush(FINAL_FLUSH);
    if (const size_t dropped = endpoint_.Overrun(); dropped > 0) {
        LineMessage(name_ + " sent " + std::to_string(dropped) +
                    " byte(s) faster than COM1 takes them at its rate; they were dropped");
    }
}

bool RealLine::Drain() {
    machine_.SetPacer(nullptr);
    // Only the chips' own timers run now; the program's handlers are not entered.
    Clock& clock = machine_.GetClock();
    const Nanos character = CharacterTimeOf(machine_.SerialPort(0)->Format());
    const Nanos chipDone = clock.Now() + FINAL_CHARACTERS * character;
    const Nanos queued = static_cast<Nanos>(endpoint_.Undelivered() + FINAL_CHARACTERS) * character;
    const Nanos limit = WallNow() + queued + DRAIN_MARGIN;
    pacer_.Run([&] { return (clock.Now() >= chipDone && endpoint_.Undelivered() == 0) || WallNow() >= limit; });
    if (std::getenv(PACE_REPORT_VARIABLE) != nullptr) {
        std::fprintf(stderr,
                     "hakobu: pace: virtual clock at most %.2f ms ahead of the wall clock, "
                     "at most %zu bytes queued for the wire\n",
                     static_cast<double>(pacer_.PeakAhead()) / NANOS_PER_MILLI, endpoint_.PeakBacklog());
    }
    const size_t left = endpoint_.Undelivered();
    if (left == 0) return true;
    std::fprintf(stderr, "hakobu: %zu byte(s) sent to %s did not reach it\n", left, name_.c_str());
    return false;
}
