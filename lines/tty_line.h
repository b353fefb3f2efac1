// COM1 on a real serial device. The UART's programmed settings (rate, data
// bits, parity, stop bits) are applied through termios in raw mode, DTR and
// RTS follow the chip's modem outputs, and CTS, DSR, DCD and RI are read
// back at a bounded rate: a USB adapter's TIOCMGET is a round trip of about a
// millisecond, so a register read never becomes a system call. Bytes from
// the device reach the chip one per character time. The device is held for
// exclusive use and put back as it was found on every way out. Every setting
// is checked, and what the device refuses (or, for termios, does not take)
// is said on stderr.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "lines/descriptor_channel.h"
#include "lines/line.h"
#include "lines/modem_ioctl.h"
#include "lines/paced_delivery.h"

struct StandardRate {
    uint32_t bitsPerSecond;
    speed_t speed;
};

// The standard rate closest to a programmed one (by ratio).
StandardRate NearestStandardRate(uint32_t bitsPerSecond);

// Raw mode at a frame format: no input or output processing, no echo, no
// signals, no software or hardware flow control (the program watches CTS
// itself), the receiver on and the modem lines not in charge of the device.
void MakeRawTermios(const FrameFormat& format, termios& t);

class TtyLine : public Line, public DescriptorChannel {
public:
    // Opens a device for exclusive use; nullptr with a message for the user.
    static std::unique_ptr<TtyLine> Open(const std::string& path, std::string& error);
    // Takes over a terminal descriptor already opened and locked, with the
    // modem-line ioctls to use on it, and whether it is the subordinate side
    // of a pseudo-terminal (whose far side may open it again after a hang-up).
    TtyLine(int fd, std::string path, std::unique_ptr<ModemIoctl> modem, bool pseudoTerminal);
    ~TtyLine() override;

    void Attach(SerialLineSide& port, Clock& clock) override;
    size_t Overrun() const override { return delivery_ ? delivery_->Dropped() : 0; }

    // Puts termios, DTR and RTS and exclusive use back as they were found,
    // the settings once what is queued has gone (TCSADRAIN) or at once
    // (TCSANOW). It may be done again, so that one interrupted by a signal is
    // completed by the handler's; from then on the run changes the device no
    // more and sends it nothing. It uses nothing that a signal handler may
    // not.
    void Restore(int when = TCSADRAIN);
    // Restores every tty line still open, at once (the fatal-exit and signal
    // paths).
    static void RestoreAll();
    // For a job-control stop: every tty line still open put back as Restore
    // does, its lock released too, and after the stop taken again as the run
    // had it. A device another program holds by then is gone. Both use
    // nothing that a signal handler may not.
    static void ReleaseAll();
    static void RetakeAll();

    // The longest the modem inputs the chip shows lag behind the device.
    static constexpr Nanos MODEM_REFRESH = 5 * NANOS_PER_MILLI;

protected:
    size_t InputRoom() const override { return delivery_ ? delivery_->Room() : 0; }
    void OnInput(const uint8_t* bytes, size_t count) override;
    void OnEnd(int error) override;
    void OnService() override;
    long WriteSome(const uint8_t* bytes, size_t count) override;

private:
    void PutBack(int when);
    void Release();
    void Retake();
    void ApplyFormat(const FrameFormat& format);
    // Sets termios for format and reads it back, telling the user what the
    // device did not take.
    void SetTermios(const FrameFormat& format);
    void ApplyOutputs(const ModemOutputs& outputs);
    // Tells the user, once for each what, that the device refused it.
    void TellRefused(int error, const char* what, bool& told);
    void RefreshInputs();
    void ShowInputs(const ModemInputs& inputs);

    std::string path_;
    std::unique_ptr<ModemIoctl> modem_;
    bool pseudoTerminal_;
    termios saved_{};
    bool termiosSaved_ = false;
    unsigned savedLines_ = 0;
    bool linesSaved_ = false;
    volatile sig_atomic_t restored_ = 0;
    volatile sig_atomic_t released_ = 0;
    volatile sig_atomic_t takenByOther_ = 0;
    termios appliedTermios_{};
    volatile sig_atomic_t termiosApplied_ = 0;

    SerialLineSide* port_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<PacedDelivery> delivery_;
    FrameFormat applied_;
    bool formatApplied_ = false;
    uint32_t rateWarned_ = 0;
    ModemOutputs outputs_;
    bool outputsApplied_ = false;
    bool linesRefused_ = false;
    bool breakRefused_ = false;
    ModemInputs inputs_;
    bool inputsShown_ = false;
    bool noModemInputs_ = false;
    Nanos nextRefresh_ = 0;
};
