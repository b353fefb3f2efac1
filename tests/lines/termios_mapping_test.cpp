// The UART's programmed settings as they reach a serial device: each rate
// either machine can program, 7 and 8 data bits, each parity the chip has
// (mark and space on the PC/AT's alone), 1 and 2 stop bits, read from the
// chip models themselves.
#include <gtest/gtest.h>

#include <termios.h>

#include <string>
#include <vector>

#include "emulator/i8251.h"
#include "emulator/ins8250.h"
#include "lines/tty_line.h"

namespace {

// Programs each rate and frame into a chip model through its registers, takes the FrameFormat the
// model works out, and checks the termios that MakeRawTermios builds from it. CheckTable crosses a
// rate table with a frame table and takes AtFormat or Pc98Format as the step from row to format,
// so both machines share the checks in ExpectTermios. Nothing carries over between cases: clock,
// chip and termios are new for each. NearestStandardRate is also called directly, with rates that
// no table row has.
struct Frame {
    uint8_t dataBits;
    Parity parity;
    uint8_t stopBits;
};

// Eight of the twelve combinations, enough to meet each parity at both sizes. Mark and space stay
// out because the PC-98 run uses this table too, and the 8251 has no stick parity.
const std::vector<Frame> FRAMES = {
    {7, Parity::None, 1}, {7, Parity::Odd, 1}, {7, Parity::Even, 2}, {7, Parity::None, 2},
    {8, Parity::None, 1}, {8, Parity::Odd, 2}, {8, Parity::Even, 1}, {8, Parity::None, 2},
};

// The 8250's stick parity: the parity bit always 1 (mark) or always 0 (space).
const std::vector<Frame> STICK_FRAMES = {
    {7, Parity::Mark, 1},
    {8, Parity::Mark, 2},
    {7, Parity::Space, 2},
    {8, Parity::Space, 1},
};

std::string ParityName(Parity p) {
    switch (p) {
        case Parity::None: return "none";
        case Parity::Odd: return "odd";
        case Parity::Even: return "even";
        case Parity::Mark: return "mark";
        case Parity::Space: return "space";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

struct RateRow {
    uint32_t bitsPerSecond;
    speed_t speed;
};

// Rates the PC/AT's divisor latch reaches from 1.8432 MHz (110: divisor 1047).
const std::vector<RateRow> AT_RATES = {
    {50, B50},     {75, B75},       {110, B110},     {150, B150},     {300, B300},
    {600, B600},   {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Rates the PC-98's counter 2 reaches from 2.4576 MHz with the 8251 at x16.
const std::vector<RateRow> PC98_RATES = {
    {75, B75},     {150, B150},   {300, B300},   {600, B600},     {1200, B1200},
    {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
};

// With the factor below, the count is 153600 / rate: 16 for 9600, 2048 for 75. Each PC-98 row
// divides evenly.
constexpr uint32_t PC98_TIMER_HZ = 2457600;
constexpr uint32_t PC98_FACTOR = 16;

FrameFormat AtFormat(uint32_t rate, const Frame& f) {
    Clock clock;
    Ins8250 uart(clock);
    const uint16_t divisor = static_cast<uint16_t>(Ins8250::CRYSTAL_HZ / Ins8250::CLOCKS_PER_BIT / rate);
    // DLAB turns the data and IER addresses into the latch's low and high bytes, so it is set
    // first. For 110 bit/s the divisor 1047 is 0417h: 17h goes low, 04h high. The last LCR write
    // carries no DLAB and so closes the latch.
    uart.WriteRegister(Ins8250::REG_LCR, Ins8250::LCR_DLAB);
    uart.WriteRegister(Ins8250::REG_DATA, static_cast<uint8_t>(divisor));
    uart.WriteRegister(Ins8250::REG_IER, static_cast<uint8_t>(divisor >> 8));
    uint8_t lcr = static_cast<uint8_t>(f.dataBits - 5);
    if (f.stopBits == 2) lcr |= Ins8250::LCR_STB;
    if (f.parity != Parity::None) lcr |= Ins8250::LCR_PEN;
    if (f.parity == Parity::Even || f.parity == Parity::Space) lcr |= Ins8250::LCR_EPS;
    // STICK fixes the parity bit and EPS then picks its level: without EPS it is mark, with EPS
    // space.
    if (f.parity == Parity::Mark || f.parity == Parity::Space) lcr |= Ins8250::LCR_STICK;
    uart.WriteRegister(Ins8250::REG_LCR, lcr);
    return uart.Format();
}

FrameFormat Pc98Format(uint32_t rate, const Frame& f) {
    Clock clock;
    I8251 usart(clock);
    const uint32_t count = PC98_TIMER_HZ / PC98_FACTOR / rate;
    usart.SetClockPeriod(static_cast<Nanos>(count) * NANOS_PER_SECOND / PC98_TIMER_HZ);
    uint8_t mode = I8251::MODE_FACTOR_X16 | static_cast<uint8_t>((f.dataBits - 5) << I8251::MODE_LENGTH_SHIFT);
    mode |= f.stopBits == 2 ? I8251::MODE_STOP_2 : I8251::MODE_STOP_1;
    if (f.parity != Parity::None) mode |= I8251::MODE_PEN;
    if (f.parity == Parity::Even) mode |= I8251::MODE_EVEN;
    // An 8251 takes the first control write after reset as its mode byte, hence a new usart for
    // each call.
    usart.WriteRegister(I8251::REG_CONTROL, mode);
    return usart.Format();
}

void ExpectTermios(const FrameFormat& format, const RateRow& rate, const Frame& f) {
    termios t{};
    // Flags that are wrong for a raw line, so one that MakeRawTermios fails to clear shows up
    // below.
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cflag = HUPCL | CRTSCTS | CS5 | PARENB | PARODD | CMSPAR | CSTOPB;
    MakeRawTermios(format, t);
    EXPECT_EQ(cfgetospeed(&t), rate.speed);
    EXPECT_EQ(cfgetispeed(&t), rate.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, f.dataBits == 7 ? tcflag_t{CS7} : tcflag_t{CS8});
    EXPECT_EQ((t.c_cflag & PARENB) != 0, f.parity != Parity::None);
    // Linux writes mark as CMSPAR with PARODD and space as CMSPAR alone. Without parity both must
    // be cleared, though they start set.
    EXPECT_EQ((t.c_cflag & PARODD) != 0, f.parity == Parity::Odd || f.parity == Parity::Mark);
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, f.parity == Parity::Mark || f.parity == Parity::Space);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, f.stopBits == 2);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL | CRTSCTS), tcflag_t{CREAD | CLOCAL});
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

template <typename MakeFormat>
void CheckTable(const std::vector<RateRow>& rates, const std::vector<Frame>& frames, MakeFormat make) {
    for (const RateRow& rate : rates) {
        for (const Frame& f : frames) {
            SCOPED_TRACE(std::to_string(rate.bitsPerSecond) + " bit/s, " + std::to_string(f.dataBits) +
                         " bits, parity " + ParityName(f.parity) + ", " + std::to_string(f.stopBits) + " stop");
            ExpectTermios(make(rate.bitsPerSecond, f), rate, f);
        }
    }
}

TEST(TermiosMapping, PcAtLineControlAndDivisor) {
    CheckTable(AT_RATES, FRAMES, AtFormat);
    CheckTable(AT_RATES, STICK_FRAMES, AtFormat);
}

TEST(TermiosMapping, Pc98ModeByteAndCounter2) { CheckTable(PC98_RATES, FRAMES, Pc98Format); }

TEST(TermiosMapping, ARateWithoutAStandardOneTakesTheClosest) {
    EXPECT_EQ(NearestStandardRate(16457).bitsPerSecond, 19200u);  // divisor 7
    // 7200 is 2400 away from both 4800 and 9600; the higher is expected. The two rates after it
    // lie beyond the ends and take the end rates.
    EXPECT_EQ(NearestStandardRate(7200).bitsPerSecond, 9600u);    // divisor 16
    EXPECT_EQ(NearestStandardRate(1).bitsPerSecond, 50u);
    EXPECT_EQ(NearestStandardRate(4000000).bitsPerSecond, 230400u);
}

}  // namespace
