// COM1 of hakobu on a real line, in real time: --line=/dev/… (a serial
// device), --line=tcp:HOST:PORT (connect) or --line=listen:HOST:PORT (wait
// for one peer). The machine's clock follows the wall clock while it is in.
#pragma once

#include <memory>
#include <string>

#include "emulator/machine.h"
#include "lines/line.h"
#include "lines/real_time_pacer.h"
#include "lines/tcp_line.h"

// Whether a --line value names a real line, and whether it is well formed
// (false with a message).
bool IsRealLineSpec(const std::string& spec);
bool CheckRealLineSpec(const std::string& spec, std::string& error);

class RealLine {
public:
    // Opens the line (waiting in wait for the peer of listen: or a slow
    // connect) and sets the machine's pacer; nullptr with a message for the
    // user.
    static std::unique_ptr<RealLine> Open(const std::string& spec, Machine& machine, std::string& error,
                                          const ReadyWait& wait = ReadyWait());
    RealLine(Machine& machine, std::unique_ptr<Line> line, RealTimeEndpoint& endpoint, std::string name);
    ~RealLine();

    Line& GetLine() { return *line_; }
    RealTimePacer& Pacer() { return pacer_; }
    // After the program has ended: the chip finishes what it is shifting out
    // (the last byte of a transfer, on a PC, leaves the UART after the
    // program has ended) and the line carries everything handed to it, in
    // step with the wall clock, for no longer than that takes at the line's
    // rate and DRAIN_MARGIN. False, with a message, when bytes were left
    // undelivered.
    bool Drain();

private:
    Machine& machine_;
    std::unique_ptr<Line> line_;
    RealTimeEndpoint& endpoint_;
    std::string name_;
    RealTimePacer pacer_;
};

// The character times the chip is given to finish at the end, what a drain
// waits beyond what is queued, and (a run stopped by a signal, which does
// not drain) how long the kernel is given to take what is still queued.
constexpr int FINAL_CHARACTERS = 2;
constexpr Nanos DRAIN_MARGIN = NANOS_PER_SECOND;
constexpr Nanos FINAL_FLUSH = NANOS_PER_SECOND;
// Set in the environment, it has a drain report the pace the run kept.
constexpr const char* PACE_REPORT_VARIABLE = "HAKOBU_PACE_REPORT";
