// A far end with a pace of its own, played by the test on the other side of
// hakobu's real line (the master of a pseudo-terminal, a TCP peer in the
// nullmodem framing, or an RFC 2217 server that acknowledges every command
// and notifies its CTS, DSR and DCD). It takes a data stream up to its 1Ah and can echo what
// it gets, take bytes in slower than the line brings them, hold CTS off as
// an organiser does when its input fills or at set points of a long
// stream, and chatter line-state announcements. It counts what crossed its
// CTS: the bytes that reached it while its CTS was off.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/virtual_clock.h"
#include "lines/com_port_option.h"
#include "lines/nullmodem_framing.h"
#include "lines/telnet_stream.h"
#include "lines/wall_wait.h"
#include "tests/support/loopback_listener.h"

struct FarEndPace {
    bool echo = false;
    // Bytes it takes in a second from its input (0: as fast as they come).
    // Over TCP it holds an organiser's 256-byte input, holding CTS off from
    // 224 bytes until it is down to 64; on a pseudo-terminal, which has no
    // CTS, it reads no faster.
    double takesPerSecond = 0;
    // Line-state announcements a second (TCP), each repeating its lines.
    int chatterPerSecond = 0;
    // Every pauseEvery bytes it holds CTS off for pauseFor (TCP).
    size_t pauseEvery = 0;
    Nanos pauseFor = 0;
    // CTS off from the start (TCP): nothing may cross.
    bool ctsNeverOn = false;
    // It reads nothing, with CTS on, through the smallest receive window
    // (TCP): the PC's bytes pile up on its side.
    bool neverReads = false;
    // CTS blinks a second (TCP): off, and on again blinkFor later, in two
    // writes (which may arrive apart).
    int blinksPerSecond = 0;
    Nanos blinkFor = 0;
    // Junk bytes a second it sends the PC meanwhile (TCP; none an FFh),
    // more than the line carries when above 960.
    double junkPerSecond = 0;
};

struct FarEndResult {
    std::string stream;     // the data bytes that arrived, in order
    size_t crossed = 0;     // the most that arrived within one stretch of CTS off
    size_t overflowed = 0;  // arrived while its input was full (lost on a real device)
    Nanos portOpenAt = 0;   // wall time of the PC's DTR going on (TCP)
    Nanos leftAt = 0;       // and of the PC leaving (the connection closed)
    Nanos firstAt = 0;      // wall times of the first and the last data byte
    Nanos lastAt = 0;
};

// An organiser's input, and the fill at which it holds CTS off and the one
// at which it raises it again.
constexpr size_t FAR_INPUT_SIZE = 256;
constexpr size_t FAR_INPUT_STOP = 224;
constexpr size_t FAR_INPUT_RESUME = 64;
constexpr Nanos FAR_TICK = NANOS_PER_MILLI;
// Once hakobu has ended, how long the line may stay silent before the far
// end takes the stream as over (it may still be reading what the kernel
// holds, at its own pace, on a loaded host).
constexpr Nanos FAR_QUIET_END = 2 * NANOS_PER_SECOND;

class FarEnd {
public:
    // "pty", "tcp" or "rfc2217": where hakobu's --line is to point afterwards.
    explicit FarEnd(const std::string& kind);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& Line() const { return line_; }
    // Plays the far end until the run's stream has ended, the peer has left
    // or hakobu (whose pid is given) has ended and the line is quiet, or
    // limit has passed.
    FarEndResult Serve(const FarEndPace& pace, int hakobu, Nanos limit);

private:
    bool Accept();
    void Send(const uint8_t* bytes, size_t count);
    void Announce(bool cts);
    // The server's first words, and its answer to a command.
    void Greet();
    void Answer(uint8_t option, const std::vector<uint8_t>& payload);

    bool tcp_;
    bool rfc2217_;
    int listener_ = -1;
    int fd_ = -1;
    int heldSlave_ = -1;
    std::string line_;
};

inline FarEnd::FarEnd(const std::string& kind) : tcp_(kind != "pty"), rfc2217_(kind == "rfc2217") {
    if (tcp_) {
        uint16_t port = 0;
        listener_ = LoopbackListener(port);
        line_ = kind + ":127.0.0.1:" + std::to_string(port);
        return;
    }
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::grantpt(fd_);
    ::unlockpt(fd_);
    line_ = ::ptsname(fd_);
    // Held open, so that hakobu's closing never leaves the master at an end.
    heldSlave_ = ::open(line_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ::tcgetattr(heldSlave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(heldSlave_, TCSANOW, &t);
}

inline FarEnd::~FarEnd() {
    for (const int fd : {listener_, fd_, heldSlave_})
        if (fd >= 0) ::close(fd);
}

inline bool FarEnd::Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return fd_ >= 0;
}

inline void FarEnd::Send(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // A PC that has left is an error here, not a signal.
        const ssize_t n = tcp_ ? ::send(fd_, bytes, count, MSG_NOSIGNAL) : ::write(fd_, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

inline void FarEnd::Announce(bool cts) {
    if (rfc2217_) {
        const uint8_t state = comport::MODEM_DSR | comport::MODEM_DCD | (cts ? comport::MODEM_CTS : 0);
        const auto notify = ComPortCommand(comport::SERVER_OFFSET + comport::NOTIFY_MODEMSTATE, {state});
        Send(notify.data(), notify.size());
        return;
    }
    const auto pair = FrameControlLines(static_cast<uint8_t>(CONTROL_DTR | (cts ? CONTROL_RTS : 0)));
    Send(pair.data(), pair.size());
}

// As ser2net greets: DO COM-PORT-OPTION, WILL and DO BINARY.
inline void FarEnd::Greet() {
    const uint8_t greeting[] = {telnet::IAC,    telnet::DO,  telnet::COM_PORT, telnet::IAC,   telnet::WILL,
                                telnet::BINARY, telnet::IAC, telnet::DO,       telnet::BINARY};
    Send(greeting, sizeof greeting);
}

inline void FarEnd::Answer(uint8_t option, const std::vector<uint8_t>& payload) {
    if (option != telnet::COM_PORT || payload.empty() || payload[0] >= comport::SERVER_OFFSET) return;
    const auto answer =
        ComPortCommand(comport::SERVER_OFFSET + payload[0], std::vector<uint8_t>(payload.begin() + 1, payload.end()));
    Send(answer.data(), answer.size());
}

inline FarEndResult FarEnd::Serve(const FarEndPace& pace, int hakobu, Nanos limit) {
    FarEndResult result;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, hakobu, 0));
    if (pace.neverReads) {
        const int smallest = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }
    const Nanos start = WallNow();
    const Nanos chatterStep = pace.chatterPerSecond > 0 ? NANOS_PER_SECOND / pace.chatterPerSecond : 0;
    const Nanos blinkStep = pace.blinksPerSecond > 0 ? NANOS_PER_SECOND / pace.blinksPerSecond : 0;
    Nanos nextChatter = start, nextBlink = start, lastTake = start, pauseEnds = 0, quietSince = 0, lastJunk = start;
    double credit = 0, junkCredit = 0;
    size_t fill = 0, sincePause = 0, crossing = 0;
    bool cts = !pace.ctsNeverOn, ended = false, connected = !tcp_;
    NullmodemDecoder decoder;
    const auto take = [&](uint8_t data) {
        result.stream += static_cast<char>(data);
        result.lastAt = WallNow();
        if (result.firstAt == 0) result.firstAt = result.lastAt;
        ended = ended || data == 0x1A;
        if (!cts) result.crossed = std::max(result.crossed, ++crossing);
        if (tcp_ && pace.takesPerSecond > 0 && ++fill > FAR_INPUT_SIZE) ++result.overflowed, fill = FAR_INPUT_SIZE;
        if (pace.echo) {
            const auto framed = rfc2217_ ? TelnetData(data) : tcp_ ? FrameDataByte(data) : std::vector<uint8_t>{data};
            Send(framed.data(), framed.size());
        }
        if (pace.pauseEvery > 0 && ++sincePause == pace.pauseEvery)
            sincePause = 0, pauseEnds = WallNow() + pace.pauseFor;
    };
    decoder.onData = take;
    decoder.onControl = [&](uint8_t lines) {
        const bool on = (lines & CONTROL_DTR) != 0;
        if (on && result.portOpenAt == 0) result.portOpenAt = WallNow();
    };
    TelnetDecoder telnetDecoder;
    telnetDecoder.onData = take;
    telnetDecoder.onSubnegotiation = [&](uint8_t option, const std::vector<uint8_t>& payload) {
        Answer(option, payload);
        const std::vector<uint8_t> dtrOn{comport::SET_CONTROL, comport::DTR_ON};
        if (payload == dtrOn && result.portOpenAt == 0) result.portOpenAt = WallNow();
    };
    bool hakobuEnded = false;
    while (WallNow() - start < limit) {
        const Nanos now = WallNow();
        if (!connected && (connected = Accept())) {
            if (rfc2217_) Greet();
            Announce(cts);
        }
        if (pace.takesPerSecond > 0) {
            credit = std::min(credit + pace.takesPerSecond * (now - lastTake) / NANOS_PER_SECOND, 2.0);
            lastTake = now;
        }
        if (tcp_ && connected) {
            if (pace.takesPerSecond > 0) {
                const size_t taken = std::min(fill, static_cast<size_t>(credit));
                fill -= taken, credit -= static_cast<double>(taken);
            }
            bool wanted = cts;
            if (pace.ctsNeverOn || now < pauseEnds || fill >= FAR_INPUT_STOP) wanted = false;
            else if (fill <= FAR_INPUT_RESUME) wanted = true;
            if (wanted != cts) {
                cts = wanted;
                crossing = 0;
                Announce(cts);
            }
            if (chatterStep > 0 && now >= nextChatter) {
                Announce(cts);
                nextChatter += chatterStep;
            }
            if (blinkStep > 0 && cts && now >= nextBlink) {
                Announce(false);
                for (const Nanos off = WallNow(); WallNow() - off < pace.blinkFor;) {
                }
                Announce(true);
                nextBlink = std::max(nextBlink + blinkStep, now);
            }
            junkCredit += pace.junkPerSecond * (now - lastJunk) / NANOS_PER_SECOND;
            lastJunk = now;
            const std::vector<uint8_t> junk(static_cast<size_t>(junkCredit), 'J');
            if (!junk.empty()) Send(junk.data(), junk.size());
            junkCredit -= static_cast<double>(junk.size());
        }
        pollfd fds[2] = {{connected ? fd_ : -1, POLLIN, 0}, {process, POLLIN, 0}};
        const timespec tick{0, FAR_TICK};
        ::ppoll(fds, 2, &tick, nullptr);
        hakobuEnded = hakobuEnded || (fds[1].revents & POLLIN) != 0;
        uint8_t buffer[512];
        size_t want = pace.neverReads ? 0 : sizeof buffer;
        if (!tcp_ && pace.takesPerSecond > 0) want = std::min(want, static_cast<size_t>(credit));
        const ssize_t n = connected && want > 0 ? ::read(fd_, buffer, want) : -1;
        if (n > 0) {
            quietSince = WallNow();
            if (!tcp_) credit -= static_cast<double>(n);
            if (rfc2217_) telnetDecoder.Feed(buffer, static_cast<size_t>(n));
            else if (tcp_) decoder.Feed(buffer, static_cast<size_t>(n));
            else std::for_each(buffer, buffer + n, take);
        }
        if (tcp_ && n == 0) {
            result.leftAt = WallNow();
            break;
        }
        if (hakobuEnded && (ended || WallNow() - quietSince > FAR_QUIET_END)) break;
    }
    ::close(process);
    return result;
}
