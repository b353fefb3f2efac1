// The organiser's PC-link state byte by byte: what it answers to what a PC
// sends, and what it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/control_bytes.h"
#include "organiser/pc_link_packet.h"
#include "organiser/pc_link_session.h"

namespace {

using Kept = std::vector<std::pair<std::string, Bytes>>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Notes what the session sends; its later actions are never due.
class RecordingPort : public OrganiserPort {
public:
    void Send(const uint8_t* bytes, size_t count, Nanos) override { sent.insert(sent.end(), bytes, bytes + count); }
    Nanos Now() const override { return 0; }
    void After(Nanos, std::function<void()>) override {}

    Bytes sent;
};

// A command's exchange as the PC sends it, and the organiser's answers.
const Bytes CFD = MakePcLinkPacket(1, Text("CFD"));
const Bytes PC_COMMAND = CFD + Bytes{EOT, ENQ, ACK, ACK};
const Bytes ORGANISER_COMMAND = Bytes{ACK, ACK} + MakePcLinkPacket(1, Text("COK")) + Bytes{EOT, ENQ};

TEST(PcLinkSession, AnswersAndKeepsAsTheProtocolSays) {
    const Bytes file = Text("data");
    const struct {
        const char* name;
        Bytes fromPc;
        Bytes answered;
        Kept kept;
    } cases[] = {
        {"an upload",
         PC_COMMAND + MakePcLinkPacket(1, Text("RFDS1:A") + Bytes{0}) + MakePcLinkPacket(2, Text("RFD") + file) +
             Bytes{EOT, ENQ, ACK, ACK},
         ORGANISER_COMMAND + Bytes{ACK, ACK, ACK} + MakePcLinkPacket(1, Text("ROK")) + Bytes{EOT, ENQ},
         {{"S1:A", file}}},
        // A file needs a name to be kept under.
        {"an upload without a name",
         PC_COMMAND + MakePcLinkPacket(1, Text("RFD") + Bytes{0}) + MakePcLinkPacket(2, Text("RFD") + file) +
             Bytes{EOT, ENQ, ACK, ACK},
         ORGANISER_COMMAND + Bytes{ACK, ACK, ACK} + MakePcLinkPacket(1, Text("RER")) + Bytes{EOT, ENQ},
         {}},
        // The reply goes out three times, then the organiser cancels.
        {"a reply refused three times",
         CFD + Bytes{EOT, ENQ, NAK, NAK, NAK},
         Bytes{ACK, ACK} + MakePcLinkPacket(1, Text("COK")) + MakePcLinkPacket(1, Text("COK")) +
             MakePcLinkPacket(1, Text("COK")) + Bytes{CAN, CAN},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPort port;
        OrganiserStore store;
        const std::unique_ptr<OrganiserSession> session = MakePcLinkSession(port, store, {});
        for (uint8_t byte : c.fromPc) session->OnByte(byte);
        EXPECT_EQ(port.sent, c.answered);
        EXPECT_EQ(store.Files(), c.kept);
    }
}

}  // namespace
