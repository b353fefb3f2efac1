#include "lines/tty_line.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "lines/line_report.h"
#include "lines/termios_check.h"

namespace {

constexpr StandardRate STANDARD_RATES[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// A programmed rate this far from its standard one is worth telling the user.
constexpr double RATE_TOLERANCE = 0.02;

// The group that usually grants access to serial devices.
constexpr const char* SERIAL_GROUP = "dialout";

// The device numbers of the subordinate sides of pseudo-terminals.
constexpr unsigned PTY_MAJOR_FIRST = 136;
constexpr unsigned PTY_MAJOR_LAST = 143;

constexpr size_t MAX_OPEN_LINES = 4;
TtyLine* openLines[MAX_OPEN_LINES] = {};

tcflag_t CharacterSize(uint8_t dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

tcflag_t ParityFlags(Parity parity) {
    switch (parity) {
        case Parity::Odd: return PARENB | PARODD;
        case Parity::Even: return PARENB;
        case Parity::Mark: return PARENB | CMSPAR | PARODD;
        case Parity::Space: return PARENB | CMSPAR;
        case Parity::None: break;
    }
    return 0;
}

// One stop bit, or two (which the UART makes one and a half with five data bits).
tcflag_t StopFlags(uint8_t stopHalfBits) { return stopHalfBits > 2 ? CSTOPB : 0; }

std::string GroupOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return SERIAL_GROUP;
    const group* g = ::getgrgid(info.st_gid);
    return g != nullptr && std::strcmp(g->gr_name, "root") != 0 ? g->gr_name : SERIAL_GROUP;
}

std::string OpenFailure(const std::string& path, int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return path + ": no such device";
        case EACCES:
        case EPERM: {
            const std::string group = GroupOf(path);
            return path + ": permission denied; serial devices usually belong to the group " + group +
                   " (sudo usermod -aG " + group + " $USER, then log in again)";
        }
        case EBUSY: return path + " is in use by another program";
        default: return path + ": " + std::strerror(error);
    }
}

// For the restore, which may run in a signal handler: write(2) alone.
void SayFromRestore(const std::string& path, const char* what) {
    for (const char* part : {"hakobu: ", path.c_str(), ": ", what, " could not be put back\n"}) {
        if (::write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
    }
}

// A device without modem lines (ENOTTY) is told of once, on the input side.
bool Refused(int error) { return error != 0 && error != ENOTTY; }

// The subordinate side of a pseudo-terminal, by its device number.
bool IsPseudoTerminal(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned number = ::major(info.st_rdev);
    return number >= PTY_MAJOR_FIRST && number <= PTY_MAJOR_LAST;
}

void Register(TtyLine* line, TtyLine* with) {
    for (TtyLine*& slot : openLines) {
        if (slot == line) {
            slot = with;
            return;
        }
    }
}

}  // namespace

StandardRate NearestStandardRate(uint32_t bitsPerSecond) {
    StandardRate best = STANDARD_RATES[0];
    double bestDistance = HUGE_VAL;
    for (const StandardRate& rate : STANDARD_RATES) {
        const double distance = std::fabs(std::log(static_cast<double>(rate.bitsPerSecond) / bitsPerSecond));
        if (distance < bestDistance) best = rate, bestDistance = distance;
    }
    return best;
}

void MakeRawTermios(const FrameFormat& format, termios& t) {
    t.c_iflag = IGNBRK;  // no CR/NL mapping, no XON/XOFF, no parity marks: bytes pass as they come
    t.c_oflag = 0;       // no output processing
    t.c_lflag = 0;       // not canonical, no echo, no signal keys
    // CREAD: the receiver on. CLOCAL: DCD does not own the device. No HUPCL:
    // the modem lines are put back by hand. No CRTSCTS: the program does its
    // own CTS handshake, and RTS is the program's to drive.
    t.c_cflag =
        CREAD | CLOCAL | CharacterSize(format.dataBits) | ParityFlags(format.parity) | StopFlags(format.stopHalfBits);
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty read is EAGAIN, never a 0 taken for an end
    t.c_cc[VTIME] = 0;
    const speed_t speed = NearestStandardRate(format.BitsPerSecond()).speed;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = OpenFailure(path, errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        error = path + " is not a serial device";
        return nullptr;
    }
    // Exclusive use: flock keeps out programs that ask first (the usual
    // convention among serial tools); TIOCEXCL, taken by the line, refuses
    // any further open of the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        error = OpenFailure(path, EBUSY);
        return nullptr;
    }
    return std::make_unique<TtyLine>(fd, path, MakeDeviceModemIoctl(fd), IsPseudoTerminal(fd));
}

TtyLine::TtyLine(int fd, std::string path, std::unique_ptr<ModemIoctl> modem, bool pseudoTerminal)
    : DescriptorChannel(fd), path_(std::move(path)), modem_(std::move(modem)), pseudoTerminal_(pseudoTerminal) {
    termiosSaved_ = ::tcgetattr(fd, &saved_) == 0;
    if (!termiosSaved_) {
        LineMessage(path_ + ": its settings cannot be read (" + std::strerror(errno) +
                    "), so they are not put back at the end");
    }
    linesSaved_ = modem_->GetLines(savedLines_) == 0;
    const int exclusive = modem_->SetExclusive(true);
    if (Refused(exclusive)) {
        LineMessage(path_ + " refused exclusive use (" + std::strerror(exclusive) +
                    "); another program may open it too");
    }
    // What the far end sent before the port was ours is not for this run. On
    // a pseudo-terminal the flush is also what tells the far end (in packet
    // mode) that the port opened.
    ::tcflush(fd, TCIFLUSH);
    Register(nullptr, this);
}

TtyLine::~TtyLine() {
    Restore();
    Register(this, nullptr);
}

void TtyLine::Restore(int when) {
    restored_ = 1;
    if (released_ == 0) PutBack(when);
}

// A device that hung up (or was unplugged) refuses everything, and its
// settings are the next opener's anew: that is said once, as the line's end,
// not again for each setting.
void TtyLine::PutBack(int when) {
    const bool say = !Ended();
    if (termiosSaved_ && ::tcsetattr(Fd(), when, &saved_) != 0 && say) SayFromRestore(path_, "its settings");
    if (Refused(modem_->SetBreak(false)) && say) SayFromRestore(path_, "the break");
    const unsigned outputs = MODEM_DTR | MODEM_RTS;
    if (linesSaved_ && Refused(modem_->SetLines(savedLines_ & outputs, ~savedLines_ & outputs)) && say) {
        SayFromRestore(path_, "DTR and RTS");
    }
    if (Refused(modem_->SetExclusive(false)) && say) SayFromRestore(path_, "exclusive use");
}

void TtyLine::RestoreAll() {
    for (TtyLine* line : openLines)
        if (line != nullptr) line->Restore(TCSANOW);
}

void TtyLine::Release() {
    if (restored_ != 0 || released_ != 0) return;
    PutBack(TCSANOW);
    if (::flock(Fd(), LOCK_UN) != 0) SayFromRestore(path_, "its lock");
    released_ = 1;
}

void TtyLine::Retake() {
    if (released_ == 0 || restored_ != 0) return;
    released_ = 0;
    if (::flock(Fd(), LOCK_EX | LOCK_NB) != 0) {
        restored_ = 1;
        takenByOther_ = 1;
        return;
    }
    modem_->SetExclusive(true);
    if (termiosApplied_ != 0) ::tcsetattr(Fd(), TCSANOW, &appliedTermios_);
    if (outputsApplied_) {
        const unsigned on = (outputs_.dtr ? MODEM_DTR : 0) | (outputs_.rts ? MODEM_RTS : 0);
        modem_->SetLines(on, (MODEM_DTR | MODEM_RTS) & ~on);
        modem_->SetBreak(outputs_.breakOn);
    }
}

void TtyLine::ReleaseAll() {
    for (TtyLine* line : openLines)
        if (line != nullptr) line->Release();
}

void TtyLine::RetakeAll() {
    for (TtyLine* line : openLines)
        if (line != nullptr) line->Retake();
}

void TtyLine::Attach(SerialLineSide& port, Clock& clock) {
    port_ = &port;
    clock_ = &clock;
    delivery_ = std::make_unique<PacedDelivery>(
        clock, [&port] { return CharacterTimeOf(port.Format()); },
        [&port](uint8_t data) { port.ReceiveCharacter(data, port.Format()); });
    port.onTransmit = [this](uint8_t data, const FrameFormat& format) {
        ApplyFormat(format);
        Send({data});
    };
    port.onModemOutputs = [this](const ModemOutputs& outputs) { ApplyOutputs(outputs); };
    port.takesCharacter = [this] { return TakesCharacter(); };
    DropWhenFull();
    ApplyFormat(port.Format());
    ApplyOutputs(port.Outputs());
    RefreshInputs();
}

void TtyLine::ApplyFormat(const FrameFormat& programmed) {
    const FrameFormat format = FormatOrDefault(programmed);
    if (restored_ || (formatApplied_ && format == applied_)) return;
    SetTermios(format);
    applied_ = format;
    formatApplied_ = true;
    const uint32_t rate = format.BitsPerSecond();
    const uint32_t standard = NearestStandardRate(rate).bitsPerSecond;
    SetCharacterTime(format.FrameTime() * rate / standard);
    if (std::fabs(static_cast<double>(standard) / rate - 1) > RATE_TOLERANCE && rateWarned_ != rate) {
        LineMessage("COM1 is set to " + std::to_string(rate) + " bit/s, which " + path_ +
                    " has no rate for; it runs at " + std::to_string(standard) + " bit/s");
        rateWarned_ = rate;
    }
}

void TtyLine::SetTermios(const FrameFormat& format) {
    termios wanted{};
    termios got{};
    if (::tcgetattr(Fd(), &wanted) != 0) {
        LineMessage(path_ + ": its settings cannot be read (" + std::strerror(errno) + ")");
        return;
    }
    MakeRawTermios(format, wanted);
    // A failure may still have set part of it (the C library fails a
    // pseudo-terminal's silent changes with EINVAL): what was taken is read back.
    const int set = ::tcsetattr(Fd(), TCSANOW, &wanted) == 0 ? 0 : errno;
    termiosApplied_ = 0;
    appliedTermios_ = wanted;
    termiosApplied_ = 1;
    const int read = ::tcgetattr(Fd(), &got) == 0 ? 0 : errno;
    const std::string untaken = read == 0 ? UntakenSettings(wanted, got) : std::string();
    if (!untaken.empty()) {
        LineMessage(path_ + " did not take " + untaken);
    } else if (set != 0 || read != 0) {
        LineMessage(path_ + " refused its settings (" + std::strerror(set != 0 ? set : read) + ")");
    }
}

void TtyLine::TellRefused(int error, const char* what, bool& told) {
    if (!Refused(error) || told) return;
    told = true;
    LineMessage(path_ + " refused " + what + " (" + std::strerror(error) + ")");
}

void TtyLine::ApplyOutputs(const ModemOutputs& outputs) {
    if (restored_) return;
    const bool first = !outputsApplied_;
    outputsApplied_ = true;
    if (first || outputs.dtr != outputs_.dtr || outputs.rts != outputs_.rts) {
        const unsigned on = (outputs.dtr ? MODEM_DTR : 0) | (outputs.rts ? MODEM_RTS : 0);
        const unsigned off = (outputs.dtr ? 0 : MODEM_DTR) | (outputs.rts ? 0 : MODEM_RTS);
        TellRefused(modem_->SetLines(on, off), "DTR and RTS", linesRefused_);
    }
    if (first || outputs.breakOn != outputs_.breakOn)
        TellRefused(modem_->SetBreak(outputs.breakOn), "a break", breakRefused_);
    outputs_ = outputs;
}

void TtyLine::RefreshInputs() {
    if (noModemInputs_) return;
    unsigned lines = 0;
    const int error = modem_->GetLines(lines);
    if (error != 0) {
        // A pseudo-terminal never has them: only another device is worth a word.
        if (!pseudoTerminal_) LineMessage(path_ + " has no modem lines; CTS, DSR and DCD are taken as on");
        noModemInputs_ = true;
        ShowInputs(ModemInputs{true, true, true, false});
        return;
    }
    ShowInputs(ModemInputs{(lines & MODEM_CTS) != 0, (lines & MODEM_DSR) != 0, (lines & MODEM_DCD) != 0,
                           (lines & MODEM_RI) != 0});
}

void TtyLine::ShowInputs(const ModemInputs& inputs) {
    if (inputsShown_ && inputs == inputs_) return;
    inputsShown_ = true;
    inputs_ = inputs;
    port_->SetModemInputs(inputs);
}

void TtyLine::OnInput(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) delivery_->Push(bytes[i]);
}

// A device that hangs up or fails is gone, but for a pseudo-terminal whose
// name is still there: its far side may open it again. (Once the far side
// has closed it for good, its name goes.) A terminal that hung up ends its
// reads, or fails them with EIO.
void TtyLine::OnEnd(int error) {
    const bool hungUp = error == 0 || error == EIO;
    const std::string text = path_ + ": " + (hungUp ? "the device hung up" : std::strerror(error));
    noModemInputs_ = true;
    if (port_ != nullptr) ShowInputs(ModemInputs{});
    struct stat info {};
    if (pseudoTerminal_ && ::stat(path_.c_str(), &info) == 0) LineMessage(text);
    else LineGone(text);
}

// What the run still sends once the device is put back is dropped: the far
// end has seen the port close, and would take it for a new transfer.
long TtyLine::WriteSome(const uint8_t* bytes, size_t count) {
    return restored_ ? static_cast<long>(count) : DescriptorChannel::WriteSome(bytes, count);
}

void TtyLine::OnService() {
    if (takenByOther_ != 0) {
        takenByOther_ = 0;
        LineGone(OpenFailure(path_, EBUSY) + " after the stop");
    }
    if (port_ == nullptr) return;
    ApplyFormat(port_->Format());
    if (clock_->Now() < nextRefresh_) return;
    nextRefresh_ = clock_->Now() + MODEM_REFRESH;
    RefreshInputs();
}
