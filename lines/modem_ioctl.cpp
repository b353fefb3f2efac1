/*
 * Translates between the MODEM_ bits and the host's TIOCM_ bits through one table, read in both
 * directions, and issues the ioctls on a descriptor it neither opens nor closes. Lines go through
 * ToHost on the way out and FromHost on the way in; bits without a table entry are dropped.
 */
#include "lines/modem_ioctl.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace {

struct LineBit {
    unsigned ours;
    int host;
};

constexpr LineBit LINE_BITS[] = {
    {MODEM_DTR, TIOCM_DTR}, {MODEM_RTS, TIOCM_RTS}, {MODEM_CTS, TIOCM_CTS},
    {MODEM_DSR, TIOCM_DSR}, {MODEM_DCD, TIOCM_CD},  {MODEM_RI, TIOCM_RI},
};

int ToHost(unsigned lines) {
    int bits = 0;
    for (const LineBit& b : LINE_BITS)
        if (lines & b.ours) bits |= b.host;
    return bits;
}

unsigned FromHost(int bits) {
    unsigned lines = 0;
    for (const LineBit& b : LINE_BITS)
        if (bits & b.host) lines |= b.ours;
    return lines;
}

// Takes the ioctl's status straight from the call, because anything run in between could overwrite
// errno.
int Result(int status) { return status == 0 ? 0 : errno; }

class DeviceModemIoctl : public ModemIoctl {
public:
    explicit DeviceModemIoctl(int fd) : fd_(fd) {}

    int GetLines(unsigned& lines) override {
        int bits = 0;
        // On failure the caller's lines keep their old value.
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return errno;
        lines = FromHost(bits);
        return 0;
    }

    int SetLines(unsigned on, unsigned off) override {
        const int set = ToHost(on);
        const int clear = ToHost(off);
        // Raising and dropping are separate ioctls, and an empty mask skips its own. A failed
        // raise returns before anything is dropped; a failed drop leaves the raise in force.
        if (set != 0 && ::ioctl(fd_, TIOCMBIS, &set) != 0) return errno;
        return clear != 0 ? Result(::ioctl(fd_, TIOCMBIC, &clear)) : 0;
    }

    int SetBreak(bool on) override { return Result(::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK)); }
    int SetExclusive(bool on) override { return Result(::ioctl(fd_, on ? TIOCEXCL : TIOCNXCL)); }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ModemIoctl> MakeDeviceModemIoctl(int fd) { return std::make_unique<DeviceModemIoctl>(fd); }
