// hakobu-organiser: the virtual organiser as a program of its own, at the
// far end of a pseudo-terminal or a TCP connection, in real time.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/command_line.h"
#include "host/organiser/organiser_keys.h"
#include "host/organiser/organiser_options.h"
#include "host/organiser/organiser_pty.h"
#include "host/organiser/organiser_remote_port.h"
#include "host/organiser_log.h"
#include "host/stop_signals.h"
#include "lines/line_kinds.h"
#include "lines/real_time_pacer.h"
#include "lines/tcp_line.h"
#include "organiser/virtual_organiser.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_OPTION = 2;
// How long the line must stay quiet after the last transfer (or after a peer
// left) before the program ends, so that the organiser's last answer has
// gone out and what came last has been taken.
constexpr Nanos LINGER = 500 * NANOS_PER_MILLI;
// How often what came is handed to the part files on disk: often enough to
// follow a transfer there, seldom enough not to cost a write a byte or two.
constexpr Nanos PART_FLUSH_INTERVAL = 100 * NANOS_PER_MILLI;

// The cancel key as a signal; every other signal that would end the program
// ends it cleanly, and a file grown past the size limit is a write that
// fails (and is reported as lost).
constexpr int CANCEL_SIGNAL = SIGUSR1;

void CatchSignals() {
    SetKeySignal(CANCEL_SIGNAL);
    InstallStopHandlers();
}

void Say(const std::string& text) { std::fprintf(stderr, "hakobu-organiser: %s\n", text.c_str()); }

// To a tenth of a second, as a person reads a wait.
std::string Seconds(Nanos time) {
    constexpr Nanos TENTH = NANOS_PER_SECOND / 10;
    return SecondsText((time + TENTH / 2) / TENTH * TENTH) + " s";
}

// The kind of line at hakobu's end that waits for a connecting kind
// (listen: for tcp:), or nullptr when it has none.
const LineKind* ListenerFor(const LineKind& connecting) {
    for (const LineKind* kind : LineKindsAt(false))
        if (kind->opening == LineOpening::Listen && std::string(kind->reachedBy) == connecting.prefix) return kind;
    return nullptr;
}

class OrganiserRun {
public:
    explicit OrganiserRun(const OrganiserOptions& options) : options_(options), remote_(clock_) {
        keys_.onKey = [this] { Cancel("the cancel key"); };
        remote_.onAgainstCts = [](size_t bytes) {
            Say("the PC sent " + std::to_string(bytes) + " byte(s) while CTS was off (its fault); kept");
        };
    }

    int Pty();
    int Connect();
    int Listen();
    // Ends what is under way and says what was kept; the last line of the
    // log, once the organiser had started.
    void Summary();

    // A transfer kept is a data stream or an add-in run ended with its "CLE".
    size_t Kept() const { return organiser_->Store().Tally().kept; }

private:
    // The organiser at the end of the line once the line is there, with its
    // folder (made when missing); false with a message when the folder
    // cannot be.
    bool Start();
    // Why a transfer under way ends as the run ends.
    static std::string Ending(const std::string& otherwise) {
        return StopSignal() != 0 ? "stopped by " + StopName(StopSignal()) : otherwise;
    }
    static OrganiserSettings SettingsOf(const OrganiserOptions& options) {
        OrganiserSettings settings{options.dir, options.faults, options.state, options.releaseTime};
        settings.watchCts = false;
        return settings;
    }
    void Cancel(const std::string& by) {
        if (!organiser_->Cancel(by)) Say(by + ": no transfer under way");
    }
    // What the signal handler noted, acted on between wakes.
    // How many came.
    unsigned TakeCancelSignals() {
        const unsigned n = TakeKeySignals();
        for (unsigned i = 0; i < n; ++i) Cancel("SIGUSR1");
        return n;
    }
    void Run(RealTimeEndpoint& line, const std::function<bool()>& done) {
        RealTimePacer pacer(clock_);
        pacer.Add(line);
        pacer.Add(keys_);
        pacer.Add(stopWake_);
        pacer.Run([&] {
            TakeCancelSignals();
            FlushParts();
            return done();
        });
    }

    void FlushParts() {
        if (clock_.Now() - lastFlush_ < PART_FLUSH_INTERVAL) return;
        organiser_->FlushStore();
        lastFlush_ = clock_.Now();
    }

    bool Quiet(const RealTimeEndpoint& line) const {
        return remote_.Idle() && !line.OutputPending() && clock_.Now() - remote_.LastTraffic() >= LINGER;
    }
    bool Finished(const RealTimeEndpoint& line) const {
        if (StopSignal() != 0) return true;
        return options_.count && Kept() >= *options_.count && Quiet(line);
    }
    // Serves one TCP peer until it leaves, a new one replaces it (with a
    // listener, -1 for none) or the run is over.
    void ServePeer(int fd, int listener = -1);
    bool Replaced(int listener, Nanos since) const;
    void DropWhatAGonePeerLeft(FramedSocket& socket);

    const OrganiserOptions& options_;
    Clock clock_;
    RemotePort remote_;
    std::unique_ptr<VirtualOrganiser> organiser_;
    OrganiserKeys keys_;
    StopWake stopWake_;
    Nanos lastFlush_ = 0;
};

bool OrganiserRun::Start() {
    organiser_ = std::make_unique<VirtualOrganiser>(SettingsOf(options_));
    if (!organiser_->Store().FolderError().empty()) {
        Say(organiser_->Store().FolderError());
        organiser_.reset();
        return false;
    }
    organiser_->Attach(remote_, clock_);
    organiser_->OnStoreRecord([](const StoreRecord& r) { Say(LogLine(r)); });
    return true;
}

void OrganiserRun::Summary() {
    if (!organiser_) return;
    organiser_->EndTransfer(Ending("the organiser stopped"));
    organiser_->Stop();
    const StoreTally& tally = organiser_->Store().Tally();
    Say("kept " + std::to_string(tally.kept) + " transfer(s), " + std::to_string(tally.incomplete) + " incomplete, " +
        std::to_string(tally.dropped) + " dropped, in " + options_.dir);
}

int OrganiserRun::Pty() {
    std::string error;
    const std::unique_ptr<PtyMaster> pty = PtyMaster::Create(error);
    if (!pty) {
        Say(error);
        return EXIT_FAILED;
    }
    if (!Start()) return EXIT_FAILED;
    std::printf("%s\n", pty->SlavePath().c_str());
    std::fflush(stdout);
    pty->inputRoom = [this] { return remote_.Room(); };
    pty->onData = [this](uint8_t data) { remote_.FromLine(data); };
    // The PC's port opening or closing ends whatever was under way.
    pty->onPortChange = [this] { remote_.FromPortChange(); };
    remote_.onPortChange = [this] { organiser_->PcChanged("the PC's port closed"); };
    remote_.sendData = [&pty](uint8_t data) { pty->Send({data}); };
    Run(*pty, [&] { return Finished(*pty); });
    remote_.sendData = nullptr;
    return 0;
}

// Each peer is a connection of its own: whatever the last one left
// unfinished ends before it and after it. With a listener, a new peer
// replaces this one once this one has sent nothing for the release time
// (it then has no transfer under way).
void OrganiserRun::ServePeer(int fd, int listener) {
    organiser_->PcChanged("a new connection");
    FramedSocket socket(fd, options_.line->organiser("the PC"));
    auto& framing = static_cast<OrganiserFraming&>(socket.Framing());
    socket.inputRoom = [this] { return remote_.Room(); };
    framing.onData = [this](uint8_t data) { remote_.FromLine(data); };
    framing.onControl = [this](uint8_t lines) { remote_.FromLineControl(lines); };
    framing.onFormat = [this](const FrameFormat& format) { remote_.SetFormat(format); };
    framing.onNote = Say;
    socket.onEnd = [](int) { Say("the peer left"); };
    remote_.sendData = [&framing](uint8_t data) { framing.SendData(data); };
    if (framing.CarriesLines()) remote_.sendControl = [&framing](uint8_t lines) { framing.SendControl(lines); };
    const Nanos since = clock_.Now();
    framing.Open();
    remote_.Announce();
    bool replaced = false;
    // A peer that left may have sent bytes the organiser has yet to take.
    Run(socket, [&] {
        DropWhatAGonePeerLeft(socket);
        replaced = listener >= 0 && Replaced(listener, since);
        return replaced || (socket.Ended() && Quiet(socket)) || Finished(socket);
    });
    remote_.sendData = nullptr;
    remote_.sendControl = nullptr;
    remote_.SetFormat(RemotePort::OwnFormat());
    organiser_->PcChanged(Ending(replaced ? "a new peer came" : "the peer left"));
}

bool OrganiserRun::Replaced(int listener, Nanos since) const {
    const Nanos last = std::max(since, remote_.LastFromLine());
    if (clock_.Now() - last < options_.releaseTime) return false;
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    Say("a new peer is waiting and this one has sent nothing for " + Seconds(clock_.Now() - last) + ": it is let go");
    return true;
}

// A PC that keeps to CTS never has more on the way than the remote port
// takes in; what a peer that has gone left in the kernel beyond that was
// sent against CTS, and is read and dropped at once rather than taken at
// the line's rate for as long as it lasts.
void OrganiserRun::DropWhatAGonePeerLeft(FramedSocket& socket) {
    if (socket.Ended() || remote_.Room() != 0) return;
    pollfd peer{socket.Descriptor(), POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) <= 0 || (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return;
    size_t dropped = 0;
    uint8_t buffer[65536];
    for (ssize_t n; (n = ::recv(socket.Descriptor(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        dropped += static_cast<size_t>(n);
    if (dropped != 0)
        Say("the peer left " + std::to_string(dropped) + " byte(s) sent against CTS unread; they are dropped");
}

int OrganiserRun::Connect() {
    std::string error;
    const int fd = TcpConnect(options_.address, error);
    if (fd < 0) {
        Say(error);
        return EXIT_FAILED;
    }
    if (!Start()) {
        CloseSocket(fd);
        return EXIT_FAILED;
    }
    // What hakobu was given to wait for this connection, where it has one.
    if (const LineKind* listening = ListenerFor(*options_.line)) {
        std::printf("%s%s:%u\n", listening->prefix, options_.address.host.c_str(),
                    static_cast<unsigned>(options_.address.port));
        std::fflush(stdout);
    }
    ServePeer(fd);
    return 0;
}

int OrganiserRun::Listen() {
    std::string error;
    const int listener = TcpListen(options_.address, error);
    if (listener < 0) {
        Say(error);
        return EXIT_FAILED;
    }
    if (!Start()) {
        ::close(listener);
        return EXIT_FAILED;
    }
    std::printf("%s%s\n", options_.line->reachedBy, ListeningAddress(listener).c_str());
    std::fflush(stdout);
    int code = 0;
    while (StopSignal() == 0 && (!options_.count || Kept() < *options_.count)) {
        const int fd = TcpAccept(listener, error);
        if (fd >= 0) {
            ServePeer(fd, listener);
        } else if (TakeCancelSignals() == 0 && StopSignal() == 0) {
            Say(error);
            code = EXIT_FAILED;
            break;
        }
    }
    ::close(listener);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    OrganiserOptions options;
    std::string error;
    if (!ParseOrganiserOptions(argc, argv, options, error)) {
        Say(error + "; try 'hakobu-organiser --help'");
        return EXIT_BAD_OPTION;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? OrganiserUsage().c_str() : (std::string(ORGANISER_VERSION) + "\n").c_str(), stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
        Say(std::string("cannot write stdout: ") + std::strerror(errno));
        return 1;
    }
    CatchSignals();
    OrganiserRun run(options);
    int code = 0;
    if (options.line == nullptr) code = run.Pty();
    else if (options.line->opening == LineOpening::Listen) code = run.Listen();
    else code = run.Connect();
    if (StopSignal() != 0) Say("stopped by " + StopName(StopSignal()));
    run.Summary();
    return code;
}
