#include "lines/termios_check.h"

namespace {

// The frame's own flags, and those of raw mode: the receiver on, the modem
// lines not in charge, no hardware flow control, no hang-up at close.
constexpr tcflag_t LINE_FLAGS = CREAD | CLOCAL | HUPCL | CRTSCTS;

std::string DataBits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5: return "5 data bits";
        case CS6: return "6 data bits";
        case CS7: return "7 data bits";
        default: return "8 data bits";
    }
}

std::string ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB)) return "no parity";
    if (cflag & CMSPAR) return cflag & PARODD ? "mark parity" : "space parity";
    return cflag & PARODD ? "odd parity" : "even parity";
}

std::string StopBits(tcflag_t cflag) { return cflag & CSTOPB ? "2 stop bits" : "1 stop bit"; }

bool SameRawMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           (a.c_cflag & LINE_FLAGS) == (b.c_cflag & LINE_FLAGS) && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

void Add(std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; }

}  // namespace

std::string UntakenSettings(const termios& wanted, const termios& got) {
    std::string untaken;
    if (::cfgetospeed(&wanted) != ::cfgetospeed(&got) || ::cfgetispeed(&wanted) != ::cfgetispeed(&got)) {
        Add(untaken, "the bit rate");
    }
    for (const auto describe : {DataBits, ParityOf, StopBits}) {
        if (describe(wanted.c_cflag) != describe(got.c_cflag)) Add(untaken, describe(wanted.c_cflag));
    }
    if (!SameRawMode(wanted, got)) Add(untaken, "raw mode");
    return untaken;
}
