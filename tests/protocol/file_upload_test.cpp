#include <gtest/gtest.h>

#include <string>

#include "protocol/commands.h"
#include "protocol/file_upload.h"
#include "tests/protocol/protocol_harness.h"

namespace {

std::vector<uint16_t> progressCalls;
int RecordProgress(uint16_t count) {
    progressCalls.push_back(count);
    return 0;
}

std::vector<PeerStep> CommandExchange(const std::string& text) {
    return {{Packet(1, Text(text)), {ACK}},
            {{EOT}, {ACK}},
            {{ENQ}, Packet(1, Text("COK"))},
            {{ACK}, {EOT}},
            {{ACK}, {ENQ}}};
}

// The organiser's side of a whole upload that it accepts.
std::vector<PeerStep> UploadExchange(const std::string& remoteName, const Wire& file) {
    std::vector<PeerStep> steps = CommandExchange("CFD");
    steps.push_back({Packet(1, Text("RFD" + remoteName) + Wire{0}), {ACK}});
    uint8_t block = 2;
    for (size_t at = 0; at < file.size(); at += UPLOAD_CHUNK, ++block) {
        const size_t end = std::min(file.size(), at + UPLOAD_CHUNK);
        steps.push_back({Packet(block, Text("RFD") + Wire(file.begin() + static_cast<long>(at),
                                                          file.begin() + static_cast<long>(end))),
                         {ACK}});
    }
    for (const PeerStep& step : {PeerStep{{EOT}, {ACK}}, PeerStep{{ENQ}, Packet(1, Text("ROK"))},
                                 PeerStep{{ACK}, {EOT}}, PeerStep{{ACK}, {ENQ}}}) {
        steps.push_back(step);
    }
    return steps;
}

Wire FileOf(size_t size) {
    Wire file(size);
    for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i * 7 + 1);
    return file;
}

TEST(FileUpload, ThreeHundredBytesGoInTwoDataPackets) {
    ProtocolHarness h;
    const Wire file = FileOf(300);
    h.dir.Write("PROG.BIN", std::string(file.begin(), file.end()));
    h.Script(UploadExchange("S1:PROG.BIN", file));
    progressCalls.clear();
    EXPECT_EQ(UploadFile("PROG.BIN", "S1:PROG.BIN", RecordProgress), 0);
    const Wire wire = h.TakeWire();
    EXPECT_EQ(wire, h.ScriptedWire());
    EXPECT_EQ(progressCalls, std::vector<uint16_t>({253, 47}));
    EXPECT_EQ(h.OpenFiles(), 0u);
    // The request, then RFD and file bytes 0 to 252, then 253 to 299.
    const Wire expectedTail = Packet(1, Text("RFDS1:PROG.BIN") + Wire{0}) + Wire{} +
                              Packet(2, Text("RFD") + Wire(file.begin(), file.begin() + 253)) +
                              Packet(3, Text("RFD") + Wire(file.begin() + 253, file.end())) + Wire{EOT, ENQ, ACK, ACK};
    EXPECT_EQ(Wire(wire.end() - static_cast<long>(expectedTail.size()), wire.end()), expectedTail);
}

TEST(FileUpload, PacketCountFollowsTheFileSize) {
    struct Case {
        size_t size;
        std::vector<uint16_t> progress;
    };
    const Case cases[] = {{0, {}}, {253, {253}}, {506, {253, 253}}, {507, {253, 253, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ProtocolHarness h;
        const Wire file = FileOf(c.size);
        h.dir.Write("F", std::string(file.begin(), file.end()));
        h.Script(UploadExchange("S1:F", file));
        progressCalls.clear();
        EXPECT_EQ(UploadFile("F", "S1:F", RecordProgress), 0);
        EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
        EXPECT_EQ(progressCalls, c.progress);
    }
}

TEST(FileUpload, BlockNumbersWrapFrom255To0) {
    ProtocolHarness h;
    const Wire file = FileOf(256 * UPLOAD_CHUNK + 10);
    h.dir.Write("BIG", std::string(file.begin(), file.end()));
    h.Script(UploadExchange("S1:BIG", file));  // blocks 2 .. 255, 0, 1, 2
    EXPECT_EQ(UploadFile("BIG", "S1:BIG", nullptr), 0);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
}

TEST(FileUpload, RefusedCommandSendsNoRequest) {
    ProtocolHarness h;
    h.dir.Write("F", "data");
    std::vector<PeerStep> steps = CommandExchange("CFD");
    steps[2].answer = Packet(1, Text("CNG"));
    h.Script(steps);
    EXPECT_EQ(UploadFile("F", "S1:F", RecordProgress), -1);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
    EXPECT_EQ(h.OpenFiles(), 0u);
}

TEST(FileUpload, OrganiserCancelIsAnsweredAndReported) {
    ProtocolHarness h;
    h.dir.Write("F", "data");
    std::vector<PeerStep> steps = UploadExchange("S1:F", Text("data"));
    steps.resize(steps.size() - 2);  // up to the PC's ENQ of the upload
    steps.back().answer = {CAN};
    steps.push_back({{ENQ}, Packet(1, Text("RNG"))});
    steps.push_back({{ACK}, {EOT}});
    steps.push_back({{ACK}, {ENQ}});
    h.Script(steps);
    EXPECT_EQ(UploadFile("F", "S1:F", nullptr), RESULT_CAN);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
}

// The organiser cancels, answers the PC's ENQ with a packet and then falls
// silent: one ESC ends the follow-up; no second ACK is sent.
TEST(FileUpload, OneEscEndsASilentCancelFollowUp) {
    ProtocolHarness h;
    h.dir.Write("F", "data");
    std::vector<PeerStep> steps = UploadExchange("S1:F", Text("data"));
    steps.resize(steps.size() - 2);
    steps.back().answer = {CAN};
    steps.push_back({{ENQ}, Packet(1, Text("RNG"))});
    steps.push_back({{ACK}, {}});
    h.Script(steps);
    const Nanos escAt = 10 * NANOS_PER_SECOND;
    h.PressEscAt(escAt);
    EXPECT_EQ(UploadFile("F", "S1:F", nullptr), RESULT_CAN);
    EXPECT_LT(h.Now(), escAt + NANOS_PER_SECOND);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
}

TEST(FileUpload, FailsBeforeAnyByteWhenNameOrFileWillNotDo) {
    ProtocolHarness h;
    h.dir.Write("F", "data");
    EXPECT_EQ(UploadFile("MISSING", "S1:MISSING", nullptr), -1);
    EXPECT_EQ(UploadFile("F", std::string(REMOTE_NAME_MAX + 1, 'N').c_str(), nullptr), -1);
    EXPECT_EQ(h.TakeWire(), Wire{});
    EXPECT_EQ(h.OpenFiles(), 0u);
    // The longest name fills the request packet exactly.
    const std::string longest(REMOTE_NAME_MAX, 'N');
    h.Script(UploadExchange(longest, Text("data")));
    EXPECT_EQ(UploadFile("F", longest.c_str(), nullptr), 0);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
}

TEST(FileUpload, SendCommandCarriesThreeBytesOfAnyWord) {
    ProtocolHarness h;
    h.Script(CommandExchange("CXY"));
    EXPECT_EQ(SendCommand("XYZZY"), 0);
    EXPECT_EQ(h.TakeWire(), h.ScriptedWire());
}

}  // namespace
