// The boards through the machine: a serial chip's receive interrupt reaching
// a handler in the vector table, on the line each routing gives.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "emulator/at_board.h"
#include "emulator/machine.h"
#include "emulator/pc98_board.h"

namespace {

// Drives the serial and interrupt chips of both boards through port writes, puts characters on the
// line side and checks which vector was entered and which byte its handler read. The handlers are
// plain functions without arguments, so they share these four variables with the tests. Prepare
// must run on a new machine before its first interrupt, as it points them at that machine and
// empties both logs. Interrupts are then taken during later port accesses, or when the interrupt
// flag is set again. Some tests check registers, rates or the controllers directly and need no
// handler.
Machine* bound = nullptr;
std::vector<uint8_t> taken;  // vectors entered, in order
std::vector<uint8_t> read;   // what the handlers read from the data port
uint16_t dataPort = 0;

// Each handler takes the byte and ends the interrupt as a driver would.
template <uint8_t Vector>
void Handler() {
    taken.push_back(Vector);
    // Reading the data port also takes the byte out of the chip, so the next character can raise a
    // new request.
    read.push_back(bound->In8(dataPort));
    if (bound->Kind() == MachineKind::At) {
        bound->Out8(0x20, 0x20);
        return;
    }
    // Vectors from 10h up come through the slave, which is acknowledged before the master; 0Ch
    // needs the master alone, 14h needs both.
    if (Vector >= 0x10) bound->Out8(0x08, 0x20);
    bound->Out8(0x00, 0x20);
}

// Fills vectors 08h to 17h, one handler instance per number, so an interrupt on the wrong line is
// recorded under its own vector instead of going unseen.
template <size_t... V>
void InstallHandlers(Machine& machine, std::index_sequence<V...>) {
    ((machine.GetMemory().SetVector(static_cast<uint8_t>(0x08 + V),
                                    machine.ProgramEntry(&Handler<static_cast<uint8_t>(0x08 + V)>))),
     ...);
}

void Prepare(Machine& machine, uint16_t data) {
    bound = &machine;
    taken.clear();
    read.clear();
    dataPort = data;
    InstallHandlers(machine, std::make_index_sequence<16>{});
}

// A few accesses, each a point at which the processor may take an interrupt.
void GiveInterruptChances(Machine& machine) {
    // The value read does not matter; the access itself is what lets a pending interrupt in.
    for (int i = 0; i < 4; ++i) machine.In8(0x80);
}

// The USART's clock period is whole nanoseconds, so its rate can be off by
// a few parts in 100000.
void ExpectRate(const SerialLineSide& line, uint32_t bitsPerSecond) {
    // The tolerance is 200 parts in a million, 1.92 bit/s at 9600.
    EXPECT_NEAR(line.Format().BitsPerSecond(), bitsPerSecond, bitsPerSecond / 5000.0);
}

MachineConfig Config(MachineKind kind) {
    MachineConfig config;
    config.kind = kind;
    return config;
}

void SetUpUart(Machine& machine, uint16_t base) {
    // Bit 7 of the line control register turns the first two ports into the divisor latch. It must
    // be cleared again, as 03h does below, before base + 1 means the interrupt enable register.
    // Divisor 12 gives 115200 / 12 = 9600 bit/s.
    machine.Out8(base + 3, 0x80);
    machine.Out8(base + 0, 12);
    machine.Out8(base + 1, 0);
    machine.Out8(base + 3, 0x03);
    machine.Out8(base + 1, 0x01);  // received data available
    // On a PC, OUT2 gates the UART's interrupt line to the controller, so DTR and RTS alone would
    // not be enough.
    machine.Out8(base + 4, 0x0B);  // DTR, RTS, OUT2
}

TEST(AtBoard, BiosLeavesControllerAndTimerAsDocumented) {
    for (const bool mode2 : {false, true}) {
        MachineConfig config = Config(MachineKind::At);
        config.pitMode2 = mode2;
        Machine machine(config);
        EXPECT_EQ(machine.In8(0x21), 0xB8);
        EXPECT_EQ(static_cast<AtBoard&>(machine.GetBoard()).Pic().VectorBase(), 0x08);
        // Channel 0 counts 65536 by two in mode 3 (even counts only), by one in mode 2.
        int odd = 0;
        for (int i = 0; i < 100; ++i) {
            // Latches channel 0, so that the two reads below give the low and high byte of the
            // same count. The low byte is read in a statement of its own to fix that order.
            machine.Out8(0x43, 0x00);
            const uint8_t low = machine.In8(0x40);
            const uint16_t count = static_cast<uint16_t>(low | machine.In8(0x40) << 8);
            odd += count & 1;
        }
        // Mode 3 must give no odd count in 100 samples, mode 2 at least one.
        EXPECT_EQ(odd > 0, mode2);
    }
}

TEST(AtBoard, UartReceiveInterruptReachesItsVector) {
    struct Case {
        int port;
        uint16_t base;
        uint8_t maskBit;
        uint8_t vector;
    };
    for (const Case c : {Case{0, 0x3F8, 0x10, 0x0C}, Case{1, 0x2F8, 0x08, 0x0B}}) {
        Machine machine(Config(MachineKind::At));
        Prepare(machine, c.base);
        SetUpUart(machine, c.base);
        SerialLineSide* line = machine.SerialPort(c.port);
        ASSERT_NE(line, nullptr);
        machine.Out8(0x21, static_cast<uint8_t>(machine.In8(0x21) & ~c.maskBit));
        line->ReceiveCharacter('A', line->Format());
        GiveInterruptChances(machine);
        // The second character arrives only if the first handler both emptied the chip and ended
        // its interrupt.
        line->ReceiveCharacter('B', line->Format());
        GiveInterruptChances(machine);
        EXPECT_EQ(taken, (std::vector<uint8_t>{c.vector, c.vector})) << c.base;
        EXPECT_EQ(read, (std::vector<uint8_t>{'A', 'B'}));
        EXPECT_EQ(static_cast<AtBoard&>(machine.GetBoard()).Pic().InServiceRegister(), 0);
    }
}

TEST(AtBoard, MaskedRequestWaitsAndFlagDefersIt) {
    Machine machine(Config(MachineKind::At));
    Prepare(machine, 0x3F8);
    SetUpUart(machine, 0x3F8);
    machine.SerialPort(0)->ReceiveCharacter('x', machine.SerialPort(0)->Format());
    GiveInterruptChances(machine);
    EXPECT_TRUE(taken.empty());  // IRQ 4 masked as the BIOS left it
    machine.SetInterruptFlag(false);
    machine.Out8(0x21, 0xA8);
    GiveInterruptChances(machine);
    EXPECT_TRUE(taken.empty());  // interrupts disabled
    // Setting the flag delivers the waiting interrupt by itself; no further port access follows
    // before the check.
    machine.SetInterruptFlag(true);
    EXPECT_EQ(taken, std::vector<uint8_t>{0x0C});
}

TEST(AtBoard, MissingPortIsNotFitted) {
    MachineConfig config = Config(MachineKind::At);
    config.com2Base = 0;
    Machine machine(config);
    EXPECT_NE(machine.SerialPort(0), nullptr);
    EXPECT_EQ(machine.SerialPort(1), nullptr);
    EXPECT_EQ(machine.In8(0x2FD), 0xFF);
    // Word 0040:0002 in the BIOS data area holds the second port's base, 0 when there is none.
    EXPECT_EQ(machine.GetMemory().Read16(0x402), 0);
}

// The 8251 reset idiom, mode 4Eh (x16, 8N1), command 37h.
void SetUpUsart(Machine& machine, uint16_t command) {
    // The chip may be waiting for a mode, sync or command byte. Three zeros bring it to where 40h
    // is taken as a reset, after which the next byte is the mode and the one after it a command,
    // so the order is fixed.
    for (int i = 0; i < 3; ++i) machine.Out8(command, 0x00);
    machine.Out8(command, 0x40);
    machine.Out8(command, 0x4E);
    machine.Out8(command, 0x37);
}

TEST(Pc98Board, BuiltInPortInterruptsOnIr4WhenEnabledAtPort35) {
    Machine machine(Config(MachineKind::Pc98));
    Prepare(machine, 0x30);
    // Selects counter 2, low byte then high byte, mode 3. The count of 16 and the chip's own
    // division by 16 give 9600 bit/s from 2.4576 MHz.
    machine.Out8(0x77, 0xB6);
    machine.Out8(0x75, 16);
    machine.Out8(0x75, 0);
    SetUpUsart(machine, 0x32);
    SerialLineSide* line = machine.SerialPort(0);
    ExpectRate(*line, 9600);
    machine.Out8(0x02, static_cast<uint8_t>(machine.In8(0x02) & ~0x10));
    line->ReceiveCharacter('a', line->Format());
    GiveInterruptChances(machine);
    EXPECT_TRUE(taken.empty());  // receive interrupt not enabled at 35h
    // The character that came while this was off is still held, so enabling it now delivers 'a'
    // before 'b' arrives.
    machine.Out8(0x35, static_cast<uint8_t>(machine.In8(0x35) | 0x01));
    GiveInterruptChances(machine);
    line->ReceiveCharacter('b', line->Format());
    GiveInterruptChances(machine);
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x0C, 0x0C}));
    EXPECT_EQ(read, (std::vector<uint8_t>{'a', 'b'}));
}

TEST(Pc98Board, CounterTwoClocksBuiltInPortOnBothTimerClocks) {
    struct Case {
        bool slow;
        uint8_t count;
        uint8_t port42;
        uint8_t port63;
    };
    // Both clocks reach 9600 with their own count: 2.4576 MHz / 16 / 16, or 1.9968 MHz / 13 / 16.
    // Doubling the count halves the rate to 4800.
    for (const Case c : {Case{false, 16, 0x00, 0x00}, Case{true, 13, 0x20, 0x01}}) {
        MachineConfig config = Config(MachineKind::Pc98);
        config.pc98SlowTimerClock = c.slow;
        Machine machine(config);
        EXPECT_EQ(machine.In8(0x42) & 0x20, c.port42);
        EXPECT_EQ(machine.In8(0x63) & 0x01, c.port63);
        machine.Out8(0x77, 0xB6);
        machine.Out8(0x75, static_cast<uint8_t>(c.count * 2));
        machine.Out8(0x75, 0);
        SetUpUsart(machine, 0x32);
        ExpectRate(*machine.SerialPort(0), 4800);
        // The control word written above still holds, so a new low and high byte are enough to
        // change the rate.
        machine.Out8(0x75, c.count);
        machine.Out8(0x75, 0);
        ExpectRate(*machine.SerialPort(0), 9600);
    }
}

TEST(Pc98Board, BoardChannelsReachTheVectorTheirSwitchSelects) {
    struct Case {
        int channel;  // 1 or 2
        uint8_t setting;
        uint8_t vector;
    };
    const Case cases[] = {
        {1, 0, 0x0B}, {1, 1, 0x0D}, {1, 2, 0x0E}, {1, 3, 0x11}, {2, 0, 0x0B}, {2, 1, 0x12}, {2, 2, 0x14}, {2, 3, 0x15},
    };
    for (const Case& c : cases) {
        MachineConfig config = Config(MachineKind::Pc98);
        config.boardSetting[c.channel - 1] = c.setting;
        Machine machine(config);
        const uint16_t data = c.channel == 1 ? 0xB1 : 0xB9;
        const uint16_t port = c.channel == 1 ? 0xB0 : 0xB2;
        Prepare(machine, data);
        SetUpUsart(machine, static_cast<uint16_t>(data + 2));
        EXPECT_EQ(machine.In8(port) & 0x03, c.setting);
        // Both controllers are fully unmasked, so a request routed to the wrong line would show up
        // as a wrong vector.
        machine.Out8(0x02, 0x00);
        machine.Out8(0x0A, 0x00);
        machine.Out8(port, 0x01);
        SerialLineSide* line = machine.SerialPort(c.channel);
        line->ReceiveCharacter('z', line->Format());
        GiveInterruptChances(machine);
        EXPECT_EQ(taken, std::vector<uint8_t>{c.vector}) << "channel " << c.channel << " setting " << int(c.setting);
        EXPECT_EQ(read, std::vector<uint8_t>{'z'});
    }
}

TEST(Pc98Board, SignalPortsShowCtsAndRiLowWhileOn) {
    struct Case {
        int port;
        uint16_t signals;
    };
    for (const Case c : {Case{0, 0x33}, Case{1, 0xB0}, Case{2, 0xB2}}) {
        Machine machine(Config(MachineKind::Pc98));
        SerialLineSide* line = machine.SerialPort(c.port);
        EXPECT_EQ(machine.In8(c.signals) & 0x60, 0x60);
        line->SetModemInputs(ModemInputs{true, false, false, false});
        // The first input, CTS, pulls bit 40h low and leaves bit 20h high. Below, the fourth, RI,
        // does the reverse, and the second changes neither bit.
        EXPECT_EQ(machine.In8(c.signals) & 0x60, 0x20);
        line->SetModemInputs(ModemInputs{false, true, false, true});
        EXPECT_EQ(machine.In8(c.signals) & 0x60, 0x40);
    }
}

TEST(Pc98Board, UsartSeesDsrAndAlwaysCts) {
    Machine machine(Config(MachineKind::Pc98));
    machine.Out8(0x77, 0xB6);
    machine.Out8(0x75, 16);
    machine.Out8(0x75, 0);
    SetUpUsart(machine, 0x32);
    SerialLineSide* line = machine.SerialPort(0);
    std::vector<uint8_t> sent;
    line->onTransmit = [&](uint8_t data, const FrameFormat&) { sent.push_back(data); };
    line->SetModemInputs(ModemInputs{false, true, false, false});
    EXPECT_NE(machine.In8(0x32) & 0x80, 0);  // DSR
    machine.Out8(0x30, 'q');                 // sent although the cable's CTS is off
    // A ten-bit frame at 9600 takes about 1.04 ms, so 5 ms is ample, and a character that is not
    // sent fails the test instead of hanging it.
    machine.WaitUntil([&] { return !sent.empty(); }, machine.GetClock().Now() + NANOS_PER_MILLI * 5);
    EXPECT_EQ(sent, std::vector<uint8_t>{'q'});
}

TEST(Pc98Board, SlaveLineNeedsBothEndsOfInterrupt) {
    // Two requests on the slave: the second is taken only after the slave
    // and then the master have been acknowledged.
    Machine machine(Config(MachineKind::Pc98));
    auto& board = static_cast<Pc98Board&>(machine.GetBoard());
    // Keeps the processor from taking the requests, because the test acknowledges them itself.
    machine.SetInterruptFlag(false);
    machine.Out8(0x02, 0x00);
    machine.Out8(0x0A, 0x00);
    board.Slave().SetInput(4, true);
    EXPECT_EQ(board.Master().Acknowledge(), 0x14);
    board.Slave().SetInput(5, true);
    EXPECT_FALSE(board.Master().Interrupt());
    machine.Out8(0x08, 0x20);
    EXPECT_FALSE(board.Master().Interrupt());  // master IR7 still in service
    machine.Out8(0x00, 0x20);
    EXPECT_TRUE(board.Master().Interrupt());
    EXPECT_EQ(board.Master().Acknowledge(), 0x15);
}

}  // namespace
