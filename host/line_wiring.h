// What COM1's cable plugs into, chosen by --line, with the --capture tap.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "emulator/machine.h"
#include "host/options.h"
#include "lines/line.h"
#include "lines/line_tap.h"
#include "lines/tcp_line.h"

class CaptureLine;
class RealLine;
class RealTimePacer;
class VirtualOrganiser;

// The line plugged into a machine's COM1 for one run.
class WiredLine {
public:
    ~WiredLine();
    // What keeps a real line in real time, or nullptr for the built-in organiser.
    RealTimePacer* Pacer() const;
    // Waits for a real line to carry what it was handed; false when it did not.
    bool Drain();
    // Told, in a line of the organiser's log, of each stream or file the
    // built-in organiser could not keep (it answers an upload NG).
    std::function<void(const std::string&)> onLoss;
    // Lets the built-in organiser end the transfer under way, once the
    // cable is quiet; whether it lost anything in the run.
    bool StopOrganiser();
    // Takes the line out and closes the capture; what went wrong writing
    // the capture, if anything did.
    std::optional<std::string> Close();

private:
    friend std::unique_ptr<WiredLine> WireLine(Machine&, const HostOptions&, LineObserver&, std::string&,
                                               const ReadyWait&);
    WiredLine() = default;

    std::unique_ptr<VirtualOrganiser> organiser_;
    std::unique_ptr<RealLine> realLine_;
    std::unique_ptr<CaptureLine> capture_;
    std::unique_ptr<Line> watch_;
    std::FILE* captureFile_ = nullptr;
    std::string capturePath_;
    bool lost_ = false;
};

// Plugs the line the options name into machine's COM1, with observer told
// what crosses the cable and a TCP line's waits in wait; nullptr with a
// message in error when it cannot.
std::unique_ptr<WiredLine> WireLine(Machine& machine, const HostOptions& options, LineObserver& observer,
                                    std::string& error, const ReadyWait& wait = ReadyWait());
