// The modem-line ioctls of a serial device, behind a narrow interface so the
// tty line can be tested against a stand-in. Lines are our own bits here;
// only the device implementation knows the host's TIOCM_* values.
#pragma once

#include <memory>

constexpr unsigned MODEM_DTR = 0x01;
constexpr unsigned MODEM_RTS = 0x02;
constexpr unsigned MODEM_CTS = 0x04;
constexpr unsigned MODEM_DSR = 0x08;
constexpr unsigned MODEM_DCD = 0x10;
constexpr unsigned MODEM_RI = 0x20;

// Each call returns 0 or the errno of the failure (ENOTTY: the device has no
// modem lines, as a pseudo-terminal).
class ModemIoctl {
public:
    virtual ~ModemIoctl() = default;
    virtual int GetLines(unsigned& lines) = 0;            // TIOCMGET
    virtual int SetLines(unsigned on, unsigned off) = 0;  // TIOCMBIS, TIOCMBIC
    virtual int SetBreak(bool on) = 0;                    // TIOCSBRK, TIOCCBRK
    virtual int SetExclusive(bool on) = 0;                // TIOCEXCL, TIOCNXCL
};

// The ioctls on an open device; the descriptor stays the caller's.
std::unique_ptr<ModemIoctl> MakeDeviceModemIoctl(int fd);
