#include "host/organiser/organiser_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lines/paced_delivery.h"
#include "lines/tty_line.h"

std::unique_ptr<PtyMaster> PtyMaster::Create(std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    const char* name = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    const int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (slave < 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) ::close(master);
        return nullptr;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    MakeRawTermios(FormatOrDefault(FrameFormat{}), raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    int packetMode = 1;
    if (::ioctl(master, TIOCPKT, &packetMode) != 0) {
        error = std::string("cannot watch the pseudo-terminal: ") + std::strerror(errno);
        ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::make_unique<PtyMaster>(master, slave, name);
}

PtyMaster::PtyMaster(int master, int slave, std::string slavePath)
    : DescriptorChannel(master), slave_(slave), slavePath_(std::move(slavePath)) {
    closes_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closes_ >= 0 &&
        ::inotify_add_watch(closes_, slavePath_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(closes_);
        closes_ = -1;
    }
}

PtyMaster::~PtyMaster() {
    if (closes_ >= 0) ::close(closes_);
    ::close(slave_);
}

void PtyMaster::CountHolders() {
    alignas(inotify_event) char events[4096];
    for (ssize_t n; closes_ >= 0 && (n = ::read(closes_, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_Q_OVERFLOW) != 0) holders_ = 1;  // lost count: taken as held
            else if ((event->mask & IN_OPEN) != 0) ++holders_;
            else if (holders_ > 0) --holders_;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Nobody else holds the slave open, yet its exclusive use is still taken.
// A program opens the slave before it takes the use, so once the use is
// seen taken, its opening is counted by a second look.
bool PtyMaster::HolderDied() {
    CountHolders();
    int exclusive = 0;
    if (holders_ > 0 || closes_ < 0 || ::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
    CountHolders();
    return holders_ == 0;
}

bool PtyMaster::Service() { return LookAtPort(DescriptorChannel::Service()); }

void PtyMaster::ServiceOutput() {
    DescriptorChannel::ServiceOutput();
    LookAtPort(false);
}

bool PtyMaster::LookAtPort(bool came) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lookedAt_ < LOOK_INTERVAL) return came;
    lookedAt_ = now;
    // A program that lets its port go clears the exclusive use before it
    // closes; one that died (kill -9) never did, and the slave held open
    // here would keep the next run out until this program ends.
    if (HolderDied() && ::ioctl(slave_, TIOCNXCL) == 0)
        std::fprintf(stderr,
                     "hakobu-organiser: %s: the PC's program ended without letting the port go; it is free again\n",
                     slavePath_.c_str());
    int exclusive = 0;
    if (::ioctl(slave_, TIOCGEXCL, &exclusive) != 0) return came;
    const bool wasOpen = portOpen_;
    portOpen_ = exclusive != 0;
    if (!wasOpen || portOpen_) return came;
    // All it wrote came before it let the port go: read that first.
    came = DescriptorChannel::Service() || came;
    if (onPortChange) onPortChange();
    return came;
}

size_t PtyMaster::InputRoom() const {
    const size_t room = inputRoom ? inputRoom() : 0;
    return room > 0 ? room + 1 : 0;
}

// Each read is one packet: TIOCPKT_DATA and bytes, or a status byte alone.
void PtyMaster::OnInput(const uint8_t* bytes, size_t count) {
    if (bytes[0] != TIOCPKT_DATA) {
        if ((bytes[0] & TIOCPKT_FLUSHREAD) != 0 && onPortChange) onPortChange();
        return;
    }
    for (size_t i = 1; i < count; ++i) onData(bytes[i]);
}

void PtyMaster::OnEnd(int error) {
    std::fprintf(stderr, "hakobu-organiser: %s: %s\n", slavePath_.c_str(),
                 error == 0 ? "the pseudo-terminal ended" : std::strerror(error));
}
