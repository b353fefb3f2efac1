// --trace-ports through the built hakobu, for the built-in program and for
// HAKOBU.COM on the processor, on both machines: the trace agrees with the
// cable's capture of the same run, byte for byte sent and one interrupt
// taken for each byte received.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lines/capture_records.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"

namespace {

struct TraceLine {
    long long nanos = 0;
    std::string kind;  // "in", "out" or "int"
    unsigned port = 0;
    unsigned value = 0;  // the vector of an "int"
};

// Every line must be one of the three forms; a line that is not fails the test.
std::vector<TraceLine> ParseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long long seconds = 0;
        long long fraction = 0;
        char kind[4] = {};
        TraceLine t;
        int used = 0;
        if (std::sscanf(line.c_str(), "%lld.%9lld %3s %n", &seconds, &fraction, kind, &used) == 3 &&
            std::string(kind) == "int" && std::sscanf(line.c_str() + used, "%2X", &t.value) == 1) {
        } else if (std::sscanf(line.c_str(), "%lld.%9lld %3s %4X %2X", &seconds, &fraction, kind, &t.port, &t.value) !=
                   5) {
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        t.nanos = seconds * 1000000000 + fraction;
        t.kind = kind;
        lines.push_back(t);
    }
    return lines;
}

struct Machine {
    const char* name;
    unsigned dataPort;
    unsigned lineControlPort;  // 0: the data port has no second meaning
};

const Machine MACHINES[] = {{"at", 0x3F8, 0x3FB}, {"pc98", 0x30, 0}};

// The bytes written to the data port: on a PC/AT not while the line control
// register's DLAB makes it the divisor latch.
std::string SentThroughDataPort(const std::vector<TraceLine>& trace, const Machine& m) {
    constexpr unsigned DLAB = 0x80;
    std::string sent;
    bool latch = false;
    for (const TraceLine& t : trace) {
        if (t.kind != "out") continue;
        if (m.lineControlPort != 0 && t.port == m.lineControlPort) latch = (t.value & DLAB) != 0;
        if (t.port == m.dataPort && !latch) sent.push_back(static_cast<char>(t.value));
    }
    return sent;
}

TEST(PortTrace, AgreesWithTheCableForBothProgramsOnBothMachines) {
    const std::string com = std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM";
    for (const Machine& m : MACHINES) {
        for (const bool onProcessor : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (onProcessor ? " HAKOBU.COM" : " built-in"));
            ScratchDir dir;
            for (const char* f : {"GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"}) {
                dir.Write(f, ReadFile(SAMPLES + f));
            }
            std::vector<std::string> args{"--yes", std::string("--machine=") + m.name, "--capture=cable.txt",
                                          "--trace-ports=ports.txt"};
            if (onProcessor) args.push_back("--run=" + com);
            args.push_back("GAMES");
            const HakobuRun run = RunHakobu(args, "", dir.Path());
            ASSERT_EQ(run.exitCode, 0) << run.err;

            const std::vector<TraceLine> trace = ParseTrace(dir.Read("ports.txt"));
            std::string sent;
            size_t received = 0;
            for (const CaptureRecord& r : ParseCapture(dir.Read("cable.txt")).records) {
                if (r.kind == CaptureKind::ToFar) sent.push_back(static_cast<char>(r.byte));
                if (r.kind == CaptureKind::FromFar) ++received;
            }
            ASSERT_GT(received, 0u);
            EXPECT_EQ(SentThroughDataPort(trace, m), sent);
            size_t interrupts = 0;
            long long last = 0;
            for (const TraceLine& t : trace) {
                EXPECT_GE(t.nanos, last) << "time runs backwards";
                last = t.nanos;
                if (t.kind == "int") {
                    ++interrupts;
                    EXPECT_EQ(t.value, 0x0Cu) << "COM1's receive interrupt is IRQ 4, vector 0Ch";
                }
            }
            EXPECT_EQ(interrupts, received) << "one receive interrupt per byte the organiser sent";
        }
    }
}

TEST(PortTrace, AFileThatCannotBeWrittenStopsTheRunBeforeAnythingIsSent) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", ReadFile(SAMPLES + "PHONE.QDK"));
    const HakobuRun run = RunHakobu(
        {"--yes", "--trace-ports=" + dir.Path() + "/none/ports.txt", "--organiser-dir=kept", "PHONE"}, "", dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "hakobu: cannot write " + dir.Path() + "/none/ports.txt: No such file or directory\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
