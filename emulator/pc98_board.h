// The PC-98 board as the program sees it: the master 8259 at 00h/02h and the
// slave at 08h/0Ah on master IR7; the 8253 at 71h-77h (odd ports) on 2.4576
// or 1.9968 MHz, whose counter 2 clocks the built-in 8251 at 30h/32h; the
// system ports 33h, 35h, 42h and 63h; the expansion serial board at B0h-BBh;
// the time-stamp counter at 5Ch-5Fh (fitted when work byte 0458h bit 7 or
// 045Bh bit 2 says so, else open bus); the display status ports 60h and A0h.
//
// Interrupt lines: the built-in port on master IR4 (vector 0Ch). The board's
// channels by routing index: 0 master IR3 (0Bh), 1 master IR5 (0Dh), 2
// master IR6 (0Eh), 3 slave IR9 (11h), 4 slave IR10 (12h), 5 slave IR12
// (14h), 6 slave IR13 (15h); two channels switched to one line share it.
//
// As the BIOS leaves them: master vectors 08h-0Fh and slave 10h-17h, edge
// triggered; master mask 7Ch (only the timer, keyboard and cascade lines
// open), slave mask F7h (only IR11, a disk line, open), so every serial
// line starts masked; counter 2 in mode 3 at the 9600 bit/s count.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/board.h"
#include "emulator/i8251.h"
#include "emulator/i8254.h"
#include "emulator/i8259.h"
#include "emulator/pc98_display.h"
#include "emulator/pc98_serial_board.h"
#include "emulator/pc98_system_ports.h"
#include "emulator/pc98_timestamp.h"

class Machine;

class Pc98Board : public Board {
public:
    static constexpr uint32_t TIMER_HZ = 2457600;
    static constexpr uint32_t SLOW_TIMER_HZ = 1996800;
    static constexpr uint8_t MASTER_VECTOR_BASE = 0x08;
    static constexpr uint8_t SLAVE_VECTOR_BASE = 0x10;
    static constexpr uint8_t CASCADE_LINE = 7;
    static constexpr uint8_t BUILT_IN_SERIAL_LINE = 4;
    static constexpr uint8_t BIOS_MASTER_MASK = 0x7C;
    static constexpr uint8_t BIOS_SLAVE_MASK = 0xF7;
    static constexpr uint8_t SERIAL_COUNTER = 2;
    static constexpr uint8_t ROUTINGS = 7;

    explicit Pc98Board(Machine& machine);

    SerialLineSide* SerialPort(int index) override;

    I8259& Master() { return master_; }
    I8259& Slave() { return slave_; }
    I8254& IntervalTimer() { return timer_; }
    I8251& BuiltInUsart() { return builtIn_; }
    Pc98SystemPorts& SystemPorts() { return system_; }

private:
    struct Route {
        bool slave;
        uint8_t line;
    };
    static constexpr std::array<Route, ROUTINGS> ROUTES{
        {{false, 3}, {false, 5}, {false, 6}, {true, 1}, {true, 2}, {true, 4}, {true, 5}}};

    void MapPorts(Machine& machine);
    void Wire(Machine& machine);
    void DriveBoardLine(uint8_t channel, bool level);
    void Boot(bool slowTimer);
    static void Initialise(I8259& pic, uint8_t vectorBase, uint8_t icw3, uint8_t mask);

    I8259 master_;
    I8259 slave_;
    I8254 timer_;
    I8251 builtIn_;
    Pc98SerialLine builtInLine_;
    Pc98SystemPorts system_;
    Pc98SerialBoard board_;
    Pc98Timestamp timestamp_;
    Pc98Display display_;
    std::array<bool, Pc98SerialBoard::CHANNELS> boardLevels_{};
};
