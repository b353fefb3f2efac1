// COM1 on a Windows COM port, as the tty line is on a POSIX device: the
// UART's programmed settings through SetCommState, DTR, RTS and break through
// EscapeCommFunction, CTS, DSR, DCD and RI from GetCommModemStatus at a
// bounded rate, bytes from the port handed to the chip one per character
// time. All I/O is overlapped: one read is kept pending, and its event is
// what the pacer waits on. The port is opened for exclusive use, and its
// settings are put back as they were found on every way out.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/line.h"
#include "lines/paced_delivery.h"
#include "lines/real_time_pacer.h"

// The device path of a port name: COM3 as \\.\COM3 (COM10 and above need
// that form), a name already in it as it is; empty for anything else.
std::wstring ComDevicePath(const std::string& name);

class ComLine : public Line, public RealTimeEndpoint {
public:
    // Opens a port for exclusive use; nullptr with a message for the user.
    static std::unique_ptr<ComLine> Open(const std::string& name, std::string& error);
    ComLine(HANDLE port, std::string name);
    ~ComLine() override;
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;

    void Attach(SerialLineSide& port, Clock& clock) override;

    WaitHandle Descriptor() const override;
    bool OutputPending() const override { return !output_.empty() || writing_; }
    bool Service() override;
    void ServiceOutput() override;
    // What is not yet on the wire: the line's queue, and the larger of what
    // the driver holds and what the wire, at its character time, has yet to
    // carry of what was written.
    size_t Backlog() const override;
    size_t Undelivered() const override { return dropped_ + Backlog() + (refused_ ? 1 : 0); }
    size_t PeakBacklog() const override { return peakBacklog_; }
    Nanos QuietSince() const override { return Backlog() == 0 ? wireFreeAt_ : NEVER; }

    // The longest the modem inputs the chip shows lag behind the port.
    static constexpr Nanos MODEM_REFRESH = 5 * NANOS_PER_MILLI;

private:
    struct Overlapped {
        OVERLAPPED ov{};
        Overlapped() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
        ~Overlapped() { ::CloseHandle(ov.hEvent); }
    };

    // Whether the chip's finished character may be handed over now.
    bool TakesCharacter();
    size_t DriverUnsent() const;
    size_t OnTheWire() const;
    bool FinishRead();
    void StartRead();
    void MoveOutput();
    void End(DWORD error);
    void ApplyFormat(const FrameFormat& format);
    void ApplyOutputs(const ModemOutputs& outputs);
    void Escape(DWORD function);
    void RefreshInputs();
    void ShowInputs(const ModemInputs& inputs);
    void Restore();

    HANDLE port_;
    std::string name_;
    DCB saved_{};
    COMMTIMEOUTS savedTimeouts_{};
    bool settingsSaved_ = false;
    bool ended_ = false;

    Overlapped read_;
    bool reading_ = false;
    uint8_t readBuffer_[1024];
    Overlapped write_;
    bool writing_ = false;
    std::vector<uint8_t> writeBuffer_;
    std::vector<uint8_t> output_;
    Nanos wireFreeAt_ = 0;
    size_t peakBacklog_ = 0;
    size_t dropped_ = 0;  // queued when the port failed
    bool refused_ = false;

    SerialLineSide* chip_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<PacedDelivery> delivery_;
    FrameFormat applied_;
    bool formatApplied_ = false;
    ModemOutputs outputs_;
    bool outputsApplied_ = false;
    ModemInputs inputs_;
    bool inputsShown_ = false;
    bool noModemLines_ = false;
    Nanos nextRefresh_ = 0;
};
