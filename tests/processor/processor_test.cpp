// The processor running small real-mode programs (tests/processor/programs/)
// loaded as DOS loads a .COM: the command tail and the exit code, BIOS and
// DOS reached through the vectors, a vector the program sets itself, its own
// hardware interrupt handler, DOS calling the program back (Ctrl-C and a
// critical error, to the program's handlers or DOS's own), the instruction
// rate and the poll skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "emulator/com_program.h"
#include "emulator/dos.h"
#include "emulator/keyboard.h"
#include "emulator/processor.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"

namespace {

std::vector<uint8_t> Image(const std::string& name) {
    std::ifstream file(std::string(HAKOBU_COM_DIR) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("no test program " + name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Ran {
    int exitCode = -1;
    std::string out;
};

Ran RunCom(Machine& machine, const std::string& name, const std::vector<std::string>& args = {}) {
    Ran ran;
    machine.GetDos().onStdout = [&ran](const char* bytes, size_t length) { ran.out.append(bytes, length); };
    std::string tail;
    EXPECT_TRUE(ComCommandTail(args, tail));
    ran.exitCode = RunComProgram(machine, Image(name), tail);
    return ran;
}

TEST(Processor, TheCommandTailReachesThePspAndTheExitCodeComesBack) {
    MachineFixture fixture(MachineKind::At);
    const RestingState before = fixture.Resting();
    const Ran ran = RunCom(fixture.machine, "ECHO.COM", {"PHONE", "PLAN.QDK"});
    EXPECT_EQ(ran.out, " PHONE PLAN.QDK");
    EXPECT_EQ(ran.exitCode, 15);
    EXPECT_EQ(fixture.Resting(), before);  // the program's block is free again
}

TEST(Processor, ATailDosCannotCarryIsRefused) {
    std::string tail;
    EXPECT_TRUE(ComCommandTail({std::string(COM_TAIL_LIMIT - 1, 'A')}, tail));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {std::string(COM_TAIL_LIMIT, 'A')}, {"PHONE SCHEDULE"}, {"PHONE", "A\tB"}, {"A\rB"}}) {
        SCOPED_TRACE(args.back());
        EXPECT_FALSE(ComCommandTail(args, tail));
        EXPECT_TRUE(ComTailProblem(args));
    }
}

TEST(Processor, SoftwareInterruptsGoThroughTheVectorsTheProgramSets) {
    // CH from the clock date: a BCD century on the PC/AT; on the PC-98, INT
    // 1Ah is the printer BIOS and leaves CX alone. Then the program's own
    // handler, the BIOS again, and DOS's carry flag on a failed open.
    const std::pair<MachineKind, char> cases[] = {{MachineKind::At, '\x20'}, {MachineKind::Pc98, '\x00'}};
    for (const auto& [kind, century] : cases) {
        SCOPED_TRACE(MachineName(kind));
        MachineFixture fixture(kind);
        const Ran ran = RunCom(fixture.machine, "VECTORS.COM");
        const std::string expected{century, '\x77', century, 'c', '\x02'};
        EXPECT_EQ(ran.out, expected);
        EXPECT_EQ(ran.exitCode, 0);
    }
}

TEST(Processor, HardwareInterruptsEnterTheProgramsOwnHandler) {
    MachineFixture fixture(MachineKind::At);
    const RestingState before = fixture.Resting();
    const Ran ran = RunCom(fixture.machine, "UART_IRQ.COM");
    EXPECT_EQ(ran.exitCode, 5);
    const std::vector<uint8_t> hello = {'H', 'E', 'L', 'L', 'O'};
    EXPECT_EQ(fixture.line.ReceivedBytes(), hello);
    // Back to back at 9600 bit/s: each interrupt refills the holding
    // register while the previous byte shifts out.
    const auto& received = fixture.line.Received();
    const Nanos character = 10 * NANOS_PER_SECOND / 9600;
    for (size_t i = 1; i < received.size(); ++i) {
        EXPECT_NEAR(received[i].at - received[i - 1].at, character, 2 * NANOS_PER_MICRO);
    }
    EXPECT_GE(fixture.machine.Stats().interruptsTaken, 6u);
    EXPECT_GT(fixture.machine.Stats().pollSkips, 0u);  // the wait for an empty transmitter
    EXPECT_EQ(fixture.Resting(), before);
}

TEST(Processor, DosCallsTheProgramBackOnCtrlCAndACriticalError) {
    // DOS's own handlers end the program: at the write Ctrl-C precedes, or
    // at the read of a bad sector (answered Abort). The program's own are
    // called once each, and Fail makes the read return error 53h.
    struct CallBackCase {
        const char* name;
        bool ownHandlers;
        bool ctrlC;
        bool badSector;
        std::string out;
        int exitCode;
    };
    const CallBackCase cases[] = {
        {"nothing to call back for", false, false, false, std::string("A\0\0", 3), 7},
        {"Ctrl-C, DOS's handler", false, true, false, "", 0},
        {"bad sector, DOS's handler", false, false, true, "A", 0},
        {"both, the program's handlers", true, true, true, std::string("Ac\x53\x01\x01", 5), 7},
    };
    for (const MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        for (const CallBackCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == MachineKind::At ? " (PC/AT)" : " (PC-98)"));
            ScratchDir dir;
            const std::string bad = dir.Write("BAD.DAT", std::string(64, 'x'));
            const std::filesystem::path previous = std::filesystem::current_path();
            std::filesystem::current_path(dir.Path());
            MachineFixture fixture(kind);
            if (c.ctrlC) fixture.machine.GetKeyboard().Type(Keyboard::CTRL_C);
            if (c.badSector) fixture.machine.GetDos().SetDiskFault({bad, 0});
            const Ran ran = RunCom(fixture.machine, "CALLS_BACK.COM", {c.ownHandlers ? "h" : "-"});
            std::filesystem::current_path(previous);
            EXPECT_EQ(ran.out, c.out);
            EXPECT_EQ(ran.exitCode, c.exitCode);
        }
    }
}

TEST(Processor, TheSameRunGivesTheSameBytesAtTheSameTimes) {
    std::vector<Nanos> times[2];
    for (auto& run : times) {
        MachineFixture fixture(MachineKind::At);
        RunCom(fixture.machine, "UART_IRQ.COM");
        for (const LineCharacter& c : fixture.line.Received()) run.push_back(c.at);
        run.push_back(fixture.Now());
    }
    EXPECT_EQ(times[0], times[1]);
}

TEST(Processor, EachInstructionCostsTheStatedTime) {
    Nanos spent[2];
    const char* arguments[2] = {"A", "B"};  // 65 * 256 and 66 * 256 passes
    for (int i = 0; i < 2; ++i) {
        MachineFixture fixture(MachineKind::At);
        const Nanos start = fixture.Now();
        RunCom(fixture.machine, "COUNT_LOOP.COM", {arguments[i]});
        spent[i] = fixture.Now() - start;
    }
    EXPECT_EQ(spent[1] - spent[0], 256 * Processor::INSTRUCTION_TIME);
}

TEST(Processor, AnImageTooLargeForOneSegmentIsRefused) {
    MachineFixture fixture(MachineKind::At);
    EXPECT_THROW(RunComProgram(fixture.machine, std::vector<uint8_t>(COM_IMAGE_LIMIT + 1), ""), std::runtime_error);
}

TEST(Processor, AnInterruptWhereNoCodeIsStopsTheRunWithAMessage) {
    MachineFixture fixture(MachineKind::At);
    const std::vector<uint8_t> intF0 = {0xCD, 0xF0};
    try {
        RunComProgram(fixture.machine, intF0, "");
        FAIL() << "the run went on";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "interrupt F0h entered 0000:0000, where no code is");
    }
}

// How a run ends where a real PC would go on or fault: a HLT with
// interrupts enabled waits for the next interrupt (on a PC/AT the timer's
// tick, every 65536 / 1.193182 MHz), code that runs off the end of its
// segment faults, and a HLT that nothing can wake stops the run.
TEST(Processor, AHaltWaitsForTheNextInterruptAndCodeStaysInItsSegment) {
    constexpr Nanos TICK = 54925494;                                    // 65536 counts at 1.193182 MHz
    const std::vector<uint8_t> exit7 = {0xB8, 0x07, 0x4C, 0xCD, 0x21};  // mov ax,4C07h; int 21h
    const std::vector<uint8_t> stiHlt = {0xFB, 0xF4};
    const std::vector<uint8_t> maskTimer = {0xE4, 0x21, 0x0C, 0x01, 0xE6, 0x21};  // in al,21h; or al,1; out 21h,al
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> code;
        for (const auto& part : parts) code.insert(code.end(), part.begin(), part.end());
        return code;
    };
    struct Case {
        const char* name;
        MachineKind machine;
        std::vector<uint8_t> code;
        const char* fault;  // nullptr: the run ends with exit 2 within two ticks
    };
    // Its own timer handler counts the ticks that ended its two HLTs and
    // exits with the count.
    const std::vector<uint8_t> countTicks = {0xB8, 0x08, 0x25, 0xBA, 0x12, 0x01, 0xCD, 0x21,  // set vector 08h to 0112h
                                             0xFB, 0xF4, 0xF4,                                // sti; hlt; hlt
                                             0xA0, 0x1C, 0x01, 0xB4, 0x4C, 0xCD, 0x21,  // exit with the byte at 011Ch
                                             0x2E, 0xFE, 0x06, 0x1C, 0x01,              // 0112h: inc byte cs:[011Ch]
                                             0xB0, 0x20, 0xE6, 0x20, 0xCF,              // EOI; iret
                                             0x00};
    const Case cases[] = {
        {"the tick wakes a PC/AT twice", MachineKind::At, countTicks, nullptr},
        {"a masked tick wakes nothing", MachineKind::At, join({maskTimer, stiHlt, exit7}),
         "processor: HLT at 2000:0107 with no interrupt to come"},
        {"a PC-98 runs no periodic timer", MachineKind::Pc98, join({stiHlt, exit7}),
         "processor: HLT at 2000:0101 with no interrupt to come"},
        {"HLT with IF clear", MachineKind::At, join({{0xFA, 0xF4}, exit7}),
         "processor: HLT at 2000:0101 with no interrupt to come"},
        {"off the end of a segment",
         MachineKind::At,
         {0xEA, 0xF0, 0xFF, 0x00, 0xF0},  // jmp F000:FFF0
         "processor: the code ran past the end of segment F000 (F000:FFFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineFixture fixture(c.machine);
        const Nanos start = fixture.Now();
        try {
            EXPECT_EQ(RunComProgram(fixture.machine, c.code, ""), 2);
            EXPECT_EQ(c.fault, nullptr) << "the run went on";
            EXPECT_GT(fixture.Now() - start, TICK);
            EXPECT_LT(fixture.Now() - start, 2 * TICK + TICK / 10);
        } catch (const std::runtime_error& error) {
            ASSERT_NE(c.fault, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.fault);
        }
    }
}

}  // namespace
