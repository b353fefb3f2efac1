#include "lines/windows/com_line.h"

#include <algorithm>
#include <string>

#include "emulator/host_files.h"
#include "lines/line_report.h"
#include "lines/windows/win32_error.h"

namespace {

constexpr const char* DEVICE_PREFIX = "\\\\.\\";
constexpr const char* COM_PREFIX = "COM";
// A pending read asks for what the driver holds, or for one byte when it
// holds none: it ends when those have come, or empty after this long, and
// is then started again.
constexpr DWORD READ_WAIT_MS = 1000;

bool IsComName(const std::string& name) {
    if (name.size() <= 3 || _strnicmp(name.c_str(), COM_PREFIX, 3) != 0) return false;
    return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

BYTE ParityOf(Parity parity) {
    switch (parity) {
        case Parity::Odd: return ODDPARITY;
        case Parity::Even: return EVENPARITY;
        case Parity::Mark: return MARKPARITY;
        case Parity::Space: return SPACEPARITY;
        case Parity::None: break;
    }
    return NOPARITY;
}

// One stop bit, or two (one and a half with five data bits, as the UART makes it).
BYTE StopBitsOf(const FrameFormat& format) {
    if (format.stopHalfBits <= 2) return ONESTOPBIT;
    return format.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

std::string OpenFailure(const std::string& name, DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return name + ": no such port";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return name + " is in use by another program";
        default: return name + ": " + Win32ErrorText(error);
    }
}

}  // namespace

std::wstring ComDevicePath(const std::string& name) {
    const bool prefixed = name.rfind(DEVICE_PREFIX, 0) == 0;
    const std::string bare = prefixed ? name.substr(4) : name;
    if (!IsComName(bare)) return {};
    return Utf8Path(DEVICE_PREFIX + bare).wstring();
}

std::unique_ptr<ComLine> ComLine::Open(const std::string& name, std::string& error) {
    const std::wstring path = ComDevicePath(name);
    // No sharing: the port is this program's alone while it runs.
    const HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = OpenFailure(name, ::GetLastError());
        return nullptr;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        ::CloseHandle(port);
        error = name + " is not a serial port";
        return nullptr;
    }
    return std::make_unique<ComLine>(port, name);
}

ComLine::ComLine(HANDLE port, std::string name) : port_(port), name_(std::move(name)) {
    saved_.DCBlength = sizeof saved_;
    settingsSaved_ = ::GetCommState(port_, &saved_) && ::GetCommTimeouts(port_, &savedTimeouts_);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = READ_WAIT_MS;
    ::SetCommTimeouts(port_, &timeouts);
    // What the far end sent before the port was ours is not for this run.
    ::PurgeComm(port_, PURGE_RXCLEAR | PURGE_RXABORT);
}

ComLine::~ComLine() {
    Restore();
    ::CloseHandle(port_);
}

void ComLine::Restore() {
    // Nothing may still write into this line's buffers once it is gone.
    ::CancelIo(port_);
    DWORD done = 0;
    if (reading_) ::GetOverlappedResult(port_, &read_.ov, &done, TRUE);
    if (writing_) ::GetOverlappedResult(port_, &write_.ov, &done, TRUE);
    reading_ = writing_ = false;
    ::ClearCommBreak(port_);
    if (!settingsSaved_) return;
    ::SetCommState(port_, &saved_);  // DTR and RTS as they were, with the rest
    ::SetCommTimeouts(port_, &savedTimeouts_);
}

void ComLine::Attach(SerialLineSide& port, Clock& clock) {
    chip_ = &port;
    clock_ = &clock;
    delivery_ = std::make_unique<PacedDelivery>(
        clock, [&port] { return CharacterTimeOf(port.Format()); },
        [&port](uint8_t data) { port.ReceiveCharacter(data, port.Format()); });
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        ApplyFormat(format);
        if (!ended_) output_.push_back(data);
    };
    port.takesCharacter = [this] { return TakesCharacter(); };
    port.onModemOutputs = [this](const ModemOutputs& outputs) { ApplyOutputs(outputs); };
    ApplyOutputs(port.Outputs());
    ApplyFormat(port.Format());
    RefreshInputs();
    StartRead();
}

WaitHandle ComLine::Descriptor() const { return reading_ ? read_.ov.hEvent : NO_WAIT_HANDLE; }

bool ComLine::Service() {
    const bool came = FinishRead();
    ServiceOutput();
    return came;
}

void ComLine::ServiceOutput() {
    if (chip_ == nullptr) return;
    MoveOutput();
    StartRead();
    ApplyFormat(chip_->Format());
    if (clock_->Now() < nextRefresh_) return;
    nextRefresh_ = clock_->Now() + MODEM_REFRESH;
    RefreshInputs();
}

size_t ComLine::DriverUnsent() const {
    COMSTAT status{};
    DWORD errors = 0;
    const size_t queued = ::ClearCommError(port_, &errors, &status) ? status.cbOutQue : 0;
    return queued + (writing_ ? writeBuffer_.size() : 0);
}

size_t ComLine::OnTheWire() const {
    const Nanos character = CharacterTimeOf(applied_);
    const Nanos left = wireFreeAt_ - WallNow();
    return left > 0 ? static_cast<size_t>((left + character - 1) / character) : 0;
}

size_t ComLine::Backlog() const {
    if (ended_) return 0;
    return output_.size() + std::max(DriverUnsent(), OnTheWire());
}

bool ComLine::TakesCharacter() {
    MoveOutput();
    const size_t backlog = Backlog();
    refused_ = !ended_ && backlog >= RealTimePacer::LINE_SLACK;
    if (refused_) return false;
    peakBacklog_ = std::max(peakBacklog_, backlog + 1);
    return true;
}

bool ComLine::FinishRead() {
    if (!reading_) return false;
    DWORD got = 0;
    if (!::GetOverlappedResult(port_, &read_.ov, &got, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        reading_ = false;
        // A read whose time ran out with nothing (which some drivers, wine's
        // among them, report as an error) is simply started again.
        if (error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT) StartRead();
        else End(error);
        return false;
    }
    reading_ = false;
    for (DWORD i = 0; i < got; ++i) delivery_->Push(readBuffer_[i]);
    StartRead();
    return got > 0;
}

// A read is started only for what the chip's queue has room for; the rest
// waits in the driver.
void ComLine::StartRead() {
    if (reading_ || ended_ || delivery_ == nullptr || delivery_->Room() == 0) return;
    COMSTAT status{};
    DWORD errors = 0;
    const size_t held = ::ClearCommError(port_, &errors, &status) ? status.cbInQue : 0;
    const size_t wanted = std::max<size_t>(held, 1);
    const DWORD asked = static_cast<DWORD>(std::min({wanted, delivery_->Room(), sizeof readBuffer_}));
    ::ResetEvent(read_.ov.hEvent);
    if (::ReadFile(port_, readBuffer_, asked, nullptr, &read_.ov) || ::GetLastError() == ERROR_IO_PENDING) {
        reading_ = true;
        return;
    }
    End(::GetLastError());
}

void ComLine::MoveOutput() {
    if (writing_) {
        DWORD sent = 0;
        if (!::GetOverlappedResult(port_, &write_.ov, &sent, FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return;
            writing_ = false;
            return End(error);
        }
        writing_ = false;
        // A write that timed out short leaves the rest to go again first.
        output_.insert(output_.begin(), writeBuffer_.begin() + sent, writeBuffer_.end());
    }
    if (output_.empty() || ended_) return;
    writeBuffer_.swap(output_);
    output_.clear();
    ::ResetEvent(write_.ov.hEvent);
    if (::WriteFile(port_, writeBuffer_.data(), static_cast<DWORD>(writeBuffer_.size()), nullptr, &write_.ov) ||
        ::GetLastError() == ERROR_IO_PENDING) {
        writing_ = true;
        wireFreeAt_ =
            std::max(wireFreeAt_, WallNow()) + static_cast<Nanos>(writeBuffer_.size()) * CharacterTimeOf(applied_);
        return;
    }
    End(::GetLastError());
}

void ComLine::End(DWORD error) {
    if (ended_) return;
    ended_ = true;
    dropped_ += output_.size();
    output_.clear();
    noModemLines_ = true;
    if (chip_ != nullptr) ShowInputs(ModemInputs{});
    // A port that failed (unplugged, its device gone) takes no byte again.
    LineGone(name_ + ": " + Win32ErrorText(error));
}

void ComLine::ApplyFormat(const FrameFormat& programmed) {
    const FrameFormat format = FormatOrDefault(programmed);
    if (formatApplied_ && format == applied_) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port_, &dcb);
    dcb.BaudRate = format.BitsPerSecond();
    dcb.ByteSize = format.dataBits;
    dcb.Parity = ParityOf(format.parity);
    dcb.StopBits = StopBitsOf(format);
    dcb.fBinary = TRUE;
    dcb.fParity = format.parity != Parity::None;
    // The program does its own CTS handshake and drives DTR and RTS itself:
    // no flow control of the driver's, and the lines as the chip has them
    // (SetCommState would otherwise set them anew).
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = outputs_.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = outputs_.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!::SetCommState(port_, &dcb)) {
        LineMessage(name_ + " does not take " + std::to_string(format.BitsPerSecond()) + " bit/s, " +
                    std::to_string(format.dataBits) + " data bits (" + Win32ErrorText(::GetLastError()) + ")");
    }
    applied_ = format;
    formatApplied_ = true;
}

void ComLine::Escape(DWORD function) {
    // A port without modem lines is reported once, on the input side.
    ::EscapeCommFunction(port_, function);
}

void ComLine::ApplyOutputs(const ModemOutputs& outputs) {
    const bool first = !outputsApplied_;
    outputsApplied_ = true;
    if (first || outputs.dtr != outputs_.dtr) Escape(outputs.dtr ? SETDTR : CLRDTR);
    if (first || outputs.rts != outputs_.rts) Escape(outputs.rts ? SETRTS : CLRRTS);
    if (first || outputs.breakOn != outputs_.breakOn) Escape(outputs.breakOn ? SETBREAK : CLRBREAK);
    outputs_ = outputs;
}

void ComLine::RefreshInputs() {
    if (noModemLines_) return;
    DWORD status = 0;
    if (!::GetCommModemStatus(port_, &status)) {
        // Error 50 (not supported), as a pseudo-terminal's ENOTTY: a port
        // without modem lines works with them taken as on.
        LineMessage(name_ + " reports no modem lines (" + Win32ErrorText(::GetLastError()) +
                    "); CTS, DSR and DCD are taken as on");
        noModemLines_ = true;
        ShowInputs(ModemInputs{true, true, true, false});
        return;
    }
    ShowInputs(ModemInputs{(status & MS_CTS_ON) != 0, (status & MS_DSR_ON) != 0, (status & MS_RLSD_ON) != 0,
                           (status & MS_RING_ON) != 0});
}

void ComLine::ShowInputs(const ModemInputs& inputs) {
    if (inputsShown_ && inputs == inputs_) return;
    inputsShown_ = true;
    inputs_ = inputs;
    chip_->SetModemInputs(inputs);
}
