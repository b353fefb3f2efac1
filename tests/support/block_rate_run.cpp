#include "tests/support/block_rate_run.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lines/nullmodem_framing.h"
#include "lines/real_time_pacer.h"
#include "lines/tcp_line.h"
#include "link/link.h"
#include "organiser/block_peer.h"
#include "tests/blocklink/block_rig.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/machine_fixture.h"

namespace {

// The far end's serial port: what the peer sends goes out on the socket,
// what comes in reaches the peer as a character of its own format, the
// peer's lines are announced.
class FarPort : public SerialLineSide {
public:
    FarPort(FramedSocket& socket, OrganiserFraming& framing, const FrameFormat& format)
        : framing_(framing), format_(format) {
        framing_.onData = [this](uint8_t data) {
            if (onTransmit) onTransmit(data, format_);
        };
        framing_.onControl = [](uint8_t) {};
        socket.onEnd = [](int) {};
        socket.inputRoom = [] { return size_t{4096}; };
    }
    void ReceiveCharacter(uint8_t data, const FrameFormat&) override { framing_.SendData(data); }
    void SetModemInputs(const ModemInputs& inputs) override {
        framing_.SendControl(static_cast<uint8_t>((inputs.cts ? CONTROL_RTS : 0) | (inputs.dsr ? CONTROL_DTR : 0)));
    }
    FrameFormat Format() const override { return format_; }
    ModemOutputs Outputs() const override { return {}; }

private:
    OrganiserFraming& framing_;
    FrameFormat format_;
};

// A block peer at a rate on the far side of a loopback connection, served
// in a thread of its own until it is told to stop or the PC leaves.
class FarBlockPeer {
public:
    explicit FarBlockPeer(uint32_t bitsPerSecond) : format_(MakeFrameFormat(bitsPerSecond, 8, Parity::None, 1)) {
        listener_ = LoopbackListener(port_);
    }
    ~FarBlockPeer() {
        Stop();
        ::close(listener_);
    }

    // Connects the PC's side and starts serving; the PC's socket.
    int Connect() {
        std::string error;
        const int pc = TcpConnect(HostPort{"127.0.0.1", port_}, error);
        const int far = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        thread_ = std::thread([this, far] { Serve(far); });
        return pc;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Whether the peer took the transfer's last block.
    bool Ended() const { return ended_; }

private:
    void Serve(int fd) {
        Clock clock;
        auto owned = std::make_unique<NullmodemOrganiserFraming>();
        NullmodemOrganiserFraming& framing = *owned;
        FramedSocket socket(fd, std::move(owned));
        FarPort port(socket, framing, format_);
        BlockPeer peer;
        peer.format = format_;
        peer.Attach(port, clock);
        RealTimePacer pacer(clock);
        pacer.Add(socket);
        pacer.Run([&] { return stop_ || socket.Ended(); });
        ended_ = peer.TransferEnded();
    }

    FrameFormat format_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
};

}  // namespace

BlockRateRun SendBlocksOverTcp(MachineKind kind, char speed, uint32_t bitsPerSecond, size_t bytes) {
    MachineFixture fixture(kind);
    FarBlockPeer far(bitsPerSecond);
    TcpLine line(far.Connect(), std::make_unique<NullmodemPortFraming>());
    fixture.Plug(line);
    RealTimePacer pacer(fixture.machine.GetClock());
    pacer.Add(line.Endpoint());
    fixture.machine.SetPacer(&pacer);
    const std::string config = std::string(1, speed) + "N81N";
    bool ok = LinkOpen(LINK_BLOCK, 1, config.c_str()) == 0;
    const std::vector<uint8_t> data = Pattern(bytes);
    const Nanos start = WallNow();
    LinkSetDirection(DIR_SEND);
    ok = ok && LinkSendBytes(data.data(), static_cast<uint16_t>(data.size())) == 0;
    LinkEndDirection();
    const Nanos took = WallNow() - start;
    LinkClose();
    fixture.machine.SetPacer(nullptr);
    far.Stop();
    return {static_cast<double>(bytes) * NANOS_PER_SECOND / static_cast<double>(took), ok && far.Ended()};
}
