// The protocol against the virtual organiser's PC-link state: what the
// organiser kept and what the PC was told, with and without faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "lines/capture.h"
#include "lines/capture_records.h"
#include "organiser/virtual_organiser.h"
#include "protocol/commands.h"
#include "protocol/file_upload.h"
#include "tests/protocol/protocol_harness.h"

namespace {

using Kept = std::vector<std::pair<std::string, Bytes>>;

OrganiserSettings WithFaults(const std::string& text) {
    OrganiserSettings settings;
    std::string error;
    if (!text.empty() && !ParseOrganiserFaults(text, settings.faults, error)) throw std::runtime_error(error);
    return settings;
}

Bytes FileOf(size_t size, uint8_t seed) {
    Bytes file(size);
    for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i * 13 + seed);
    return file;
}

struct Upload {
    std::string name;
    Bytes bytes;
};

class OrganiserRun {
public:
    explicit OrganiserRun(const std::string& faults = "")
        : organiser(std::make_unique<VirtualOrganiser>(WithFaults(faults))),
          log(std::tmpfile()),
          capture(std::make_unique<CaptureLine>(*organiser, log)) {
        h.fixture.Plug(*capture);
    }
    // The scripted line goes back on the cable before the organiser and its tap go.
    ~OrganiserRun() {
        h.fixture.Plug(h.fixture.line);
        organiser.reset();
        capture.reset();
        std::fclose(log);
    }

    int16_t Send(const Upload& file) {
        h.dir.Write(file.name, std::string(file.bytes.begin(), file.bytes.end()));
        return UploadFile(file.name.c_str(), ("S1:" + file.name).c_str(), nullptr);
    }
    const OrganiserStore& Store() const { return organiser->Store(); }
    // The bytes the PC sent, as the tap on the cable saw them.
    Wire FromPc() {
        DelayMs(TRANSMIT_DRAIN_MS);
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
        Wire bytes;
        for (const CaptureRecord& record : ParseCapture(text).records) {
            if (record.kind == CaptureKind::ToFar) bytes.push_back(record.byte);
        }
        return bytes;
    }

    ProtocolHarness h;
    std::unique_ptr<VirtualOrganiser> organiser;
    std::FILE* log;
    std::unique_ptr<CaptureLine> capture;
};

size_t Occurrences(const Wire& in, const Wire& pattern) {
    size_t count = 0;
    for (auto at = in.begin(); (at = std::search(at, in.end(), pattern.begin(), pattern.end())) != in.end(); ++at)
        ++count;
    return count;
}

TEST(OrganiserUpload, KeepsEveryFileByteForByteAndEndsWithCle) {
    OrganiserRun run;
    const Upload files[] = {{"EMPTY", {}},
                            {"ONE.BIN", FileOf(253, 1)},
                            {"TWO.BIN", FileOf(506, 2)},
                            {"WRAP.BIN", FileOf(256 * UPLOAD_CHUNK + 5, 3)}};
    Kept expected;
    for (const Upload& file : files) {
        EXPECT_EQ(run.Send(file), 0) << file.name;
        expected.emplace_back("S1:" + file.name, file.bytes);
    }
    EXPECT_EQ(SendLinkEnd(), 0);
    EXPECT_EQ(run.Store().Files(), expected);
    EXPECT_EQ(run.Store().Commands(), std::vector<std::string>({"CFD", "CFD", "CFD", "CFD", "CLE"}));
}

TEST(OrganiserUpload, FaultsReachThePcAsTheProtocolSays) {
    const Upload file{"F.BIN", FileOf(300, 9)};
    const Wire cfd = Packet(1, Text("CFD"));
    const Wire firstData = Packet(2, Text("RFD") + Wire(file.bytes.begin(), file.bytes.begin() + UPLOAD_CHUNK));
    const Wire replyPhase{EOT, ENQ, ACK, ACK};
    struct Case {
        std::string faults;
        int16_t result;
        bool kept;
        Wire seen;  // what shows on the PC's side of the cable, and how often
        size_t times;
    };
    // Packets: 1 CFD, 2 the request, 3 and 4 the data; replies: 1 to CFD, 2 to the upload.
    const Case cases[] = {
        {"", 0, true, replyPhase, 2},
        {"nak-once:3", 0, true, firstData + firstData, 1},
        {"nak-always:3", -1, false, firstData + firstData + firstData + Wire{CAN, CAN}, 1},
        {"nak-always:1", -1, false, cfd + cfd + cfd + Wire{CAN, CAN}, 1},
        {"corrupt:1", 0, true, {EOT, ENQ, NAK}, 1},
        {"corrupt:2", 0, true, {EOT, ENQ, NAK}, 1},
        {"repeat-reply", 0, true, {EOT, ENQ, ACK, ACK, ACK}, 2},
        {"reply:NG", -1, false, replyPhase, 1},
        {"reply:ER", -1, false, replyPhase, 1},
        {"cancel-upload", RESULT_CAN, false, {EOT, ENQ, ENQ, ACK, ACK}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        OrganiserRun run(c.faults);
        EXPECT_EQ(run.Send(file), c.result);
        const Kept expected = c.kept ? Kept{{"S1:F.BIN", file.bytes}} : Kept{};
        EXPECT_EQ(run.Store().Files(), expected);
        EXPECT_EQ(Occurrences(run.FromPc(), c.seen), c.times);
    }
}

TEST(OrganiserUpload, UploadsGoOnAfterARecoveredFaultAndInANewSession) {
    OrganiserRun run("corrupt:2,nak-once:5");
    const Upload first{"A", FileOf(10, 1)}, second{"B", FileOf(10, 2)}, third{"C", FileOf(10, 3)};
    EXPECT_EQ(run.Send(first), 0);
    EXPECT_EQ(run.Send(second), 0);
    EXPECT_EQ(SendLinkEnd(), 0);
    EXPECT_EQ(run.Send(third), 0);
    EXPECT_EQ(SendLinkEnd(), 0);
    EXPECT_EQ(run.Store().Files(), Kept({{"S1:A", first.bytes}, {"S1:B", second.bytes}, {"S1:C", third.bytes}}));
    EXPECT_EQ(run.Store().Commands(), std::vector<std::string>({"CFD", "CFD", "CLE", "CFD", "CLE"}));
}

TEST(OrganiserUpload, SilentOrganiserLeavesOnlyEsc) {
    OrganiserRun run("silent-after:2");
    run.h.PressEscAt(5 * NANOS_PER_SECOND);
    EXPECT_EQ(run.Send({"F", FileOf(10, 1)}), RESULT_ABORTED);
    EXPECT_TRUE(run.Store().Files().empty());
}

}  // namespace
