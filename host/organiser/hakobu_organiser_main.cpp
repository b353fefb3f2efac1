// hakobu-organiser: the virtual organiser as a program of its own, at the
// far end of a pseudo-terminal or a TCP connection, in real time.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/organiser/organiser_options.h"
#include "host/organiser/organiser_pty.h"
#include "host/organiser/organiser_remote_port.h"
#include "host/stop_signals.h"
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

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait or accept must wake up
    for (const int signal : STOP_SIGNALS) ::sigaction(signal, &action, nullptr);
}

void Say(const std::string& text) { std::fprintf(stderr, "hakobu-organiser: %s\n", text.c_str()); }

// A transfer is a session that ended: a data stream's 1Ah or an add-in run's "CLE".
uint32_t TransfersKept(const OrganiserStore& store) {
    const auto& commands = store.Commands();
    return static_cast<uint32_t>(store.StreamsKept() + std::count(commands.begin(), commands.end(), "CLE"));
}

class OrganiserRun {
public:
    explicit OrganiserRun(const OrganiserOptions& options)
        : options_(options),
          remote_(clock_),
          organiser_(OrganiserSettings{options.dir, options.faults, options.state}) {
        organiser_.Attach(remote_, clock_);
        organiser_.OnStoreRecord([](const StoreRecord& r) {
            Say(r.kind + " " + r.name + ", " + std::to_string(r.bytes) + " bytes, " + r.result);
        });
    }

    int Pty();
    int Connect();
    int Listen();

    uint32_t Kept() const { return TransfersKept(organiser_.Store()); }

private:
    bool Quiet(const RealTimeEndpoint& line) const {
        return remote_.Idle() && !line.OutputPending() && clock_.Now() - remote_.LastTraffic() >= LINGER;
    }
    bool Finished(const RealTimeEndpoint& line) const {
        if (stopSignal != 0) return true;
        return options_.count && Kept() >= *options_.count && Quiet(line);
    }
    // Serves one TCP peer until it leaves or the run is over.
    void ServePeer(int fd);

    const OrganiserOptions& options_;
    Clock clock_;
    RemotePort remote_;
    VirtualOrganiser organiser_;
};

int OrganiserRun::Pty() {
    std::string error;
    const std::unique_ptr<PtyMaster> pty = PtyMaster::Create(error);
    if (!pty) {
        Say(error);
        return EXIT_FAILED;
    }
    std::printf("%s\n", pty->SlavePath().c_str());
    std::fflush(stdout);
    pty->inputRoom = [this] { return remote_.Room(); };
    pty->onData = [this](uint8_t data) { remote_.FromLine(data); };
    // The PC's port opening or closing ends whatever was under way.
    pty->onPortChange = [this] { remote_.FromPortChange(); };
    remote_.onPortChange = [this] { organiser_.EndTransfer(); };
    remote_.sendData = [&pty](uint8_t data) { pty->Send({data}); };
    RealTimePacer pacer(clock_);
    pacer.Add(*pty);
    pacer.Run([&] { return Finished(*pty); });
    remote_.sendData = nullptr;
    return 0;
}

// Each peer is a connection of its own: whatever the last one left
// unfinished ends before it and after it.
void OrganiserRun::ServePeer(int fd) {
    organiser_.EndTransfer();
    NullmodemSocket socket(fd);
    socket.inputRoom = [this] { return remote_.Room(); };
    socket.onData = [this](uint8_t data) { remote_.FromLine(data); };
    socket.onControl = [this](uint8_t lines) { remote_.FromLineControl(lines); };
    socket.onEnd = [](int) { Say("the peer left"); };
    remote_.sendData = [&socket](uint8_t data) { socket.SendData(data); };
    remote_.sendControl = [&socket](uint8_t lines) { socket.SendControl(lines); };
    remote_.Announce();
    RealTimePacer pacer(clock_);
    pacer.Add(socket);
    // A peer that left may have sent bytes the organiser has yet to take.
    pacer.Run([&] { return (socket.Ended() && Quiet(socket)) || Finished(socket); });
    remote_.sendData = nullptr;
    remote_.sendControl = nullptr;
    organiser_.EndTransfer();
}

int OrganiserRun::Connect() {
    std::string error;
    const int fd = TcpConnect(options_.address, error);
    if (fd < 0) {
        Say(error);
        return EXIT_FAILED;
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
    std::printf("tcp:%s\n", ListeningAddress(listener).c_str());
    std::fflush(stdout);
    int code = 0;
    while (stopSignal == 0 && (!options_.count || Kept() < *options_.count)) {
        const int fd = TcpAccept(listener, error);
        if (fd >= 0) {
            ServePeer(fd);
        } else if (stopSignal == 0) {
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
        return 0;
    }
    std::error_code failure;
    std::filesystem::create_directories(options.dir, failure);
    if (failure) {
        Say("cannot create " + options.dir + ": " + failure.message());
        return EXIT_FAILED;
    }
    CatchStopSignals();
    OrganiserRun run(options);
    int code = 0;
    switch (options.line) {
        case OrganiserLineKind::Pty: code = run.Pty(); break;
        case OrganiserLineKind::Connect: code = run.Connect(); break;
        case OrganiserLineKind::Listen: code = run.Listen(); break;
    }
    if (stopSignal != 0) Say(std::string("stopped by ") + ::strsignal(stopSignal));
    Say("kept " + std::to_string(run.Kept()) + " transfer(s) in " + options.dir);
    return code;
}
