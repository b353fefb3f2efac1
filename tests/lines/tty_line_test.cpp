// The tty line on a pseudo-terminal, its modem-line ioctls played by a
// stand-in: DTR, RTS and break follow the chip, the device's inputs reach the
// modem status register at a bounded rate, a device without modem lines is
// taken as all on, and everything is put back at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "emulator/ins8250.h"
#include "host/stop_signals.h"
#include "lines/line_report.h"
#include "lines/tty_line.h"
#include "tests/support/run_hakobu.h"

namespace {

// Drives a TtyLine from both sides: the test writes UART registers and moves the clock on one, and
// plays the device on the other through the pseudo-terminal's master and a ModemState.
// StandInIoctl belongs to the line but works on the fixture's ModemState, so a test can change
// inputs or errors while the line runs and still inspect the result after the line is gone. Open()
// comes before any register write that should reach the device; ServiceAt() then moves time on and
// lets the line do its work.
struct ModemState {
    unsigned lines = 0;
    int getError = 0;
    int gets = 0;
    bool breakOn = false;
    bool exclusive = false;
    int setError = 0;  // what SetLines, SetBreak and SetExclusive answer
};

class StandInIoctl : public ModemIoctl {
public:
    explicit StandInIoctl(ModemState& state) : s_(state) {}
    int GetLines(unsigned& lines) override {
        // Failed calls count too, so gets measures how often the line asks, not how often it is
        // answered.
        ++s_.gets;
        lines = s_.lines;
        return s_.getError;
    }
    int SetLines(unsigned on, unsigned off) override {
        // A refused call leaves the state untouched, as a device would. A bit in both masks ends
        // up off.
        if (s_.setError == 0) s_.lines = (s_.lines | on) & ~off;
        return s_.setError;
    }
    int SetBreak(bool on) override {
        if (s_.setError == 0) s_.breakOn = on;
        return s_.setError;
    }
    int SetExclusive(bool on) override {
        if (s_.setError == 0) s_.exclusive = on;
        return s_.setError;
    }

private:
    ModemState& s_;
};

class TtyLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both ends are made non-blocking, so a read with nothing to fetch fails at once instead
        // of hanging the test. The settings are saved before a line can alter them.
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(slave, F_SETFL, O_NONBLOCK);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
    }
    void TearDown() override {
        // The line ends while the master is still open, so it can put the settings back on a live
        // pseudo-terminal.
        line.reset();
        ::close(master);
    }

    void Open(const std::string& path = "/dev/stand-in", bool pseudoTerminal = true) {
        line = std::make_unique<TtyLine>(slave, path, std::make_unique<StandInIoctl>(modem), pseudoTerminal);
        line->Attach(uart, clock);
    }
    // What a device without modem lines has said after a while, its lines
    // as the chip sees them checked.
    std::string NoModemLines(bool pseudoTerminal) {
        modem.getError = ENOTTY;
        testing::internal::CaptureStderr();
        Open("/dev/stand-in", pseudoTerminal);
        for (int i = 1; i < 10; ++i) ServiceAt(i * TtyLine::MODEM_REFRESH);
        const uint8_t on = Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD;
        EXPECT_EQ(uart.ModemStatus() & (on | Ins8250::MSR_RI), on);
        return testing::internal::GetCapturedStderr();
    }
    void Program9600N81() {
        uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
        uart.WriteRegister(Ins8250::REG_DATA, 12);
        uart.WriteRegister(Ins8250::REG_IER, 0);
        uart.WriteRegister(Ins8250::REG_LCR, 0x03);
    }
    void ServiceAt(Nanos when) {
        clock.AdvanceTo(when);
        line->Service();
    }

    int master = -1;
    int slave = -1;
    termios before{};
    ModemState modem;
    Clock clock;
    Ins8250 uart{clock};
    // Declared last, so destroyed first: the line is attached to the uart and clock, and its
    // ioctls refer to modem.
    std::unique_ptr<TtyLine> line;
};

TEST_F(TtyLineTest, DtrRtsAndBreakFollowTheChip) {
    modem.lines = MODEM_DTR | MODEM_RTS;
    Open();
    EXPECT_EQ(modem.lines & (MODEM_DTR | MODEM_RTS), 0u) << "the chip's reset state drives both off";
    EXPECT_TRUE(modem.exclusive);
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR);
    EXPECT_EQ(modem.lines, MODEM_DTR);
    // RTS replaces DTR in one write, so DTR must fall as RTS rises. OUT2 has no counterpart among
    // the device's lines and must not show. No Service() is needed for either.
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_RTS | Ins8250::MCR_OUT2);
    EXPECT_EQ(modem.lines, MODEM_RTS);
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_BREAK | 0x03);
    EXPECT_TRUE(modem.breakOn);
    uart.WriteRegister(Ins8250::REG_LCR, 0x03);
    EXPECT_FALSE(modem.breakOn);
}

TEST_F(TtyLineTest, InputsReachTheModemStatusAtABoundedRate) {
    Open();
    modem.lines = MODEM_CTS | MODEM_DSR | MODEM_DCD | MODEM_RI;
    // Leaves out the readings that Open() itself made.
    const int gets = modem.gets;
    for (int i = 0; i < 100; ++i) ServiceAt(i * 10 * NANOS_PER_MICRO);  // a millisecond of busy service
    EXPECT_LE(modem.gets - gets, 1);
    // The loop's last service is at 0.99 ms, so the extra millisecond puts a full refresh period
    // after any reading made there.
    ServiceAt(TtyLine::MODEM_REFRESH + NANOS_PER_MILLI);
    const uint8_t all = Ins8250::MSR_CTS | Ins8250::MSR_DSR | Ins8250::MSR_DCD | Ins8250::MSR_RI;
    EXPECT_EQ(uart.ModemStatus() & all, all);
    // Dropping three inputs shows that they are cleared as well as set.
    modem.lines = MODEM_DSR;
    ServiceAt(3 * TtyLine::MODEM_REFRESH);
    EXPECT_EQ(uart.ModemStatus() & all, Ins8250::MSR_DSR);
}

// A device without modem lines works with them taken as on. A
// pseudo-terminal never has them, which is not worth a word on every run;
// another device's lack is said once.
TEST_F(TtyLineTest, ADeviceWithoutModemLinesIsTakenAsAllOn) { EXPECT_EQ(NoModemLines(true), ""); }

TEST_F(TtyLineTest, ADeviceOtherThanAPseudoTerminalWithoutModemLinesIsSaidOnce) {
    EXPECT_EQ(NoModemLines(false), "hakobu: /dev/stand-in has no modem lines; CTS, DSR and DCD are taken as on\n");
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is asked,
// and says yes: the read-back shows it.
TEST_F(TtyLineTest, WhatTheDeviceDidNotTakeIsSaid) {
    Open();
    Program9600N81();
    const struct {
        uint8_t lineControl;
        const char* said;
    } cases[] = {
        {0x03, ""},
        {Ins8250::LCR_PEN | Ins8250::LCR_EPS | 0x02, "hakobu: /dev/stand-in did not take 7 data bits, even parity\n"},
        {Ins8250::LCR_PEN | Ins8250::LCR_STICK | Ins8250::LCR_STB | 0x03,
         "hakobu: /dev/stand-in did not take mark parity\n"},
        {Ins8250::LCR_STB | 0x03, ""},
    };
    // Only what was refused is named: the mark parity case also asks for 8 data bits and 2 stop
    // bits, which the device keeps. Open() and the first programming lie outside the capture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        testing::internal::CaptureStderr();
        uart.WriteRegister(Ins8250::REG_LCR, c.lineControl);
        line->Service();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

TEST_F(TtyLineTest, RefusedModemLinesBreakAndExclusiveUseAreSaidOnceEach) {
    // ENOTTY comes last because its branch skips the new pseudo-terminal that a further pass would
    // need.
    for (const int error : {EIO, ENOTTY}) {
        SCOPED_TRACE(error);
        modem.setError = error;
        testing::internal::CaptureStderr();
        Open();
        // Three refused writes here and two for the break must give one message each.
        for (const uint8_t mcr : {Ins8250::MCR_DTR, Ins8250::MCR_RTS, uint8_t{0}})
            uart.WriteRegister(Ins8250::REG_MCR, mcr);
        for (const uint8_t lcr : {uint8_t{Ins8250::LCR_BREAK | 0x03}, uint8_t{0x03}})
            uart.WriteRegister(Ins8250::REG_LCR, lcr);
        // Ended inside the capture, since the "could not be put back" messages come from the
        // line's destruction.
        line.reset();
        const std::string err = testing::internal::GetCapturedStderr();
        if (error == ENOTTY) {
            EXPECT_EQ(err, "") << "a device without modem lines is told of on the input side alone";
            continue;
        }
        EXPECT_EQ(err,
                  "hakobu: /dev/stand-in refused exclusive use (Input/output error); another program may open it too\n"
                  "hakobu: /dev/stand-in refused DTR and RTS (Input/output error)\n"
                  "hakobu: /dev/stand-in refused a break (Input/output error)\n"
                  "hakobu: /dev/stand-in: the break could not be put back\n"
                  "hakobu: /dev/stand-in: DTR and RTS could not be put back\n"
                  "hakobu: /dev/stand-in: exclusive use could not be put back\n");
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
}

TEST_F(TtyLineTest, BytesCrossOnePerCharacterTime) {
    Open();
    Program9600N81();
    const Nanos frame = uart.Format().FrameTime();
    // No newline is sent, so the bytes are readable only once the line has left canonical mode.
    ASSERT_EQ(::write(master, "ABC", 3), 3);
    ServiceAt(0);
    std::string got;
    // Only the clock moves here: the single service above took in the bytes, and they must still
    // reach the chip one frame apart. Four looks per frame empty the receiver before the next
    // byte.
    for (Nanos t = 0; t < 4 * frame; t += frame / 4) {
        clock.AdvanceTo(t);
        if (uart.LineStatus() & Ins8250::LSR_DR) got += static_cast<char>(uart.ReadRegister(Ins8250::REG_DATA));
    }
    EXPECT_EQ(got, "ABC");
    EXPECT_EQ(uart.LineStatus() & Ins8250::LSR_OE, 0) << "three bytes in one instant would overrun";

    uart.WriteRegister(Ins8250::REG_DATA, 0x5A);
    // The last look was before 4 * frame, so the character has had more than a whole frame to
    // leave the chip before Service() passes it on.
    clock.AdvanceTo(5 * frame + 1);
    line->Service();
    char sent = 0;
    EXPECT_EQ(::read(master, &sent, 1), 1);
    EXPECT_EQ(sent, 0x5A);
}

TEST_F(TtyLineTest, EverythingIsPutBackAtTheEnd) {
    // RTS on and DTR off is the state to return to; the test leaves the reverse, with the break
    // still on.
    modem.lines = MODEM_RTS;
    Open();
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
    uart.WriteRegister(Ins8250::REG_DATA, 6);  // 19200 bit/s
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_PEN | Ins8250::LCR_STB | Ins8250::LCR_BREAK | 0x02);
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR);
    line->Service();
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    // Shows that the settings really changed, or the comparisons after the reset would prove
    // nothing.
    EXPECT_EQ(cfgetospeed(&during), speed_t{B19200});
    line.reset();
    termios after{};
    // On Linux the master reports the slave's settings, so the descriptor given to the line is not
    // needed.
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(modem.lines, MODEM_RTS);
    EXPECT_FALSE(modem.breakOn);
    EXPECT_FALSE(modem.exclusive);
}

// A hang-up (the far side of the pseudo-terminal closes): a real device,
// which this stands in for, is gone then even though its name is still
// there (a file stands for its node); a pseudo-terminal once its name has
// gone with its far side. Whatever the device then refuses as it is put
// back is said no more: the hang-up was its end.
TEST_F(TtyLineTest, AHangUpOfADeviceIsALineGoneSaidOnce) {
    ScratchDir dir;
    const std::string node = dir.Write("ttyUSB0", "");
    const struct {
        const char* what;
        std::string path;
        bool pseudoTerminal;
    } cases[] = {
        {"a device, its name there", node, false},
        {"a device, its name gone", "/dev/stand-in", false},
        {"a pseudo-terminal, its name gone", "/dev/stand-in", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said;
        SetLineReportSinks({[&said](const std::string& text) { said += "message: " + text + "\n"; },
                            [&said](const std::string& text) { said += "gone: " + text + "\n"; }});
        Open(c.path, c.pseudoTerminal);
        ::close(master);
        ServiceAt(NANOS_PER_MILLI);
        modem.setError = EIO;
        testing::internal::CaptureStderr();
        line.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        SetLineReportSinks({});
        EXPECT_EQ(said, "gone: " + c.path + ": the device hung up\n");
        EXPECT_EQ(uart.ModemStatus() & Ins8250::MSR_CTS, 0) << "a line gone shows its inputs off";
        modem.setError = 0;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(slave, F_SETFL, O_NONBLOCK);
    }
}

// A signal that ends the run puts the device back in its handler, before
// any destructor runs: a second signal may end the process from there. In a
// child, so the handlers and the signal noted stay there.
TEST_F(TtyLineTest, AnEndingSignalPutsItBackInTheHandlerItself) {
    modem.lines = MODEM_RTS;
    Open();
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
    uart.WriteRegister(Ins8250::REG_DATA, 6);  // 19200 bit/s
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_PEN | Ins8250::LCR_BREAK | 0x02);
    uart.WriteRegister(Ins8250::REG_MCR, Ins8250::MCR_DTR);
    line->Service();
    const auto putBack = [this] {
        termios now{};
        ::tcgetattr(master, &now);
        return now.c_cflag == before.c_cflag && now.c_iflag == before.c_iflag && now.c_lflag == before.c_lflag &&
               now.c_oflag == before.c_oflag && cfgetospeed(&now) == cfgetospeed(&before) && modem.lines == MODEM_RTS &&
               !modem.breakOn && !modem.exclusive;
    };
    ASSERT_FALSE(putBack());
    EXPECT_EXIT(
        {
            InstallStopHandlers();
            ::raise(SIGTERM);
            std::_Exit(putBack() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
