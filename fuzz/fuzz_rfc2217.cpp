// Both ends of an RFC 2217 line fed a hostile peer's stream in pieces whose
// sizes come from the input, with the PC's or the organiser's own doings in
// between: whatever the peer says, each end's bytes out, read back as a
// Telnet stream, carry exactly the data bytes it was given, in order, and
// end on no sequence left half-said.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lines/rfc2217_client.h"
#include "lines/rfc2217_server.h"
#include "lines/telnet_stream.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Collects an end's bytes out and the data it was given to send.
struct Wire {
    std::vector<uint8_t> out;
    std::vector<uint8_t> data;
    void Attach(SocketFraming& framing) {
        framing.send = [this](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
        framing.sendCommand = framing.send;
    }
    // Read back with a plain byte after it: a stream that stopped part-way
    // through a sequence swallows that byte into it.
    void CheckCarried() const {
        constexpr uint8_t PROBE = 0x41;
        std::vector<uint8_t> stream = out;
        stream.push_back(PROBE);
        std::vector<uint8_t> carried;
        TelnetDecoder decoder;
        decoder.onData = [&](uint8_t b) { carried.push_back(b); };
        decoder.Feed(stream.data(), stream.size());
        Check(!carried.empty() && carried.back() == PROBE, "an end's bytes out stop part-way through a sequence");
        carried.pop_back();
        Check(carried == data, "an end's bytes out do not carry the data it sent");
    }
};

template <typename End, typename Act>
void Run(End& end, Wire& wire, const uint8_t* input, size_t size, Act act) {
    size_t at = 0;
    while (at < size) {
        const uint8_t how = input[at++];
        const size_t piece = std::min<size_t>(1 + how % 13, size - at);
        end.Feed(input + at, piece);
        at += piece;
        act(how);
        end.Service();
    }
    wire.CheckCarried();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool organiserEnd = (data[0] & 1) != 0;
    Wire wire;
    if (organiserEnd) {
        Rfc2217Server server("the PC");
        wire.Attach(server);
        server.Open();
        Run(server, wire, data + 1, size - 1, [&](uint8_t how) {
            if (how & 0x80) server.SendControl(how & 0x03);
            server.SendData(how), wire.data.push_back(how);
        });
        return 0;
    }
    Rfc2217Client client("the server");
    wire.Attach(client);
    client.Open(MakeFrameFormat(9600, 8, Parity::None, 1), ModemOutputs{});
    Run(client, wire, data + 1, size - 1, [&](uint8_t how) {
        if (how & 0x80) client.SendOutputs(ModemOutputs{(how & 1) != 0, (how & 2) != 0, (how & 4) != 0});
        if (how & 0x40)
            client.SendFormat(MakeFrameFormat(1200u << (how % 5), 5 + how % 4, Parity(how % 5), 1 + how % 2));
        client.SendData(how), wire.data.push_back(how);
    });
    return 0;
}
