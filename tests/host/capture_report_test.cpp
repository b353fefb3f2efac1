// Reading a capture back: captures of real runs of the program against the
// virtual organiser and its faults, read as a person reads the protocol,
// with the diagnosis line checked; and captures nobody wrote (damaged,
// hostile) read without harm.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/capture/capture_report.h"
#include "lines/capture.h"
#include "lines/capture_records.h"
#include "organiser/pc_link_packet.h"
#include "organiser/virtual_organiser.h"
#include "tests/support/program_run.h"

namespace {

constexpr Nanos ESC_AT = 90 * NANOS_PER_SECOND;  // the user's last resort against a silent organiser

// Runs the program on one file against a virtual organiser with faults, a
// capture tap on the cable, RET at the prompt and ESC at escAt; returns
// the capture.
std::string CaptureOf(const std::string& file, const std::string& faults, Nanos escAt = ESC_AT,
                      const std::vector<std::pair<std::string, std::string>>& moreFiles = {}) {
    ProgramHarness h;
    for (const auto& [name, bytes] : moreFiles) h.dir.Write(name, bytes);
    h.dir.Write("PHONE.QDK", "QDK,T,\"phone\"\r\n" + std::string(600, 'x') + "\r\n");
    h.dir.Write("GAME.QDK", "QDK,P,\"game\"\r\nGAME.TXT\r\nA.BIN\r\nB.BIN\r\n");
    h.dir.Write("GAME.TXT", "two files\r\n");
    h.dir.Write("A.BIN", std::string(600, 'a'));
    h.dir.Write("B.BIN", std::string(10, 'b'));
    OrganiserSettings settings;
    std::string error;
    if (!faults.empty() && !ParseOrganiserFaults(faults, settings.faults, error)) throw std::runtime_error(error);
    auto organiser = std::make_unique<VirtualOrganiser>(settings);
    std::FILE* log = std::tmpfile();
    auto capture = std::make_unique<CaptureLine>(*organiser, log);
    h.fixture.Plug(*capture);
    h.Keys().Type('\r');
    h.Keys().TypeAt(escAt, Keyboard::ESC);
    h.Run({file});
    // As the host does: the last character leaves the cable before the tap
    // closes, and the organiser goes before the tap it talks through.
    h.fixture.machine.GetClock().Advance(NANOS_PER_SECOND);
    h.fixture.Plug(h.fixture.line);
    organiser.reset();
    capture.reset();
    std::rewind(log);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
    std::fclose(log);
    return text;
}

std::vector<std::string> Lines(const std::string& report) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    return lines;
}

std::string LastLine(const std::string& report) {
    const std::vector<std::string> lines = Lines(report);
    return lines.empty() ? "" : lines.back();
}

// An event line as it reads after its time stamp ("   0.086 s  "): the side
// and the text, whole.
bool HasEvent(const std::string& report, const std::string& event) {
    constexpr size_t STAMP = 14;
    for (const std::string& line : Lines(report)) {
        if (line.size() > STAMP && line.compare(STAMP, std::string::npos, event) == 0) return true;
    }
    return false;
}

TEST(CaptureReport, RunsOfTheProgramReadAsTheProtocolWithTheirDiagnosis) {
    struct Case {
        const char* file;
        const char* faults;
        std::string diagnosis;  // the last line
        std::string shown;      // an event the report must hold, after its time stamp
    };
    const Case cases[] = {
        {"GAME", "", "diagnosis: clean: 2 file(s) uploaded and the link end accepted",
         "PC   packet 3: block 2, 256 bytes, checksum right: file data, 253 bytes"},
        {"PHONE", "", "diagnosis: clean: a data stream of 602 bytes closed by 1Ah", "PC   stream 603 bytes"},
        {"GAME", "nak-always:3", "diagnosis: NAK three times for block 2; the PC gave up at 0.923 s",
         "FAR  NAK (3 for block 2) (after 3 ms quiet)"},
        {"GAME", "nak-once:3", "diagnosis: clean after 1 retry: 2 file(s) uploaded and the link end accepted",
         "PC   packet 4: block 2, 256 bytes, checksum right: file data, 253 bytes (sent again)"},
        {"GAME", "nak-once:3,corrupt:2",
         "diagnosis: clean after 2 retries: 2 file(s) uploaded and the link end accepted",
         "PC   NAK (after 9 ms quiet)"},
        {"PHONE", "cts-drop:100:70000",
         "diagnosis: CTS stayed off for 61.0 s from 0.113 s; the PC stopped the stream after 101 bytes at 0.114 s "
         "without its closing 1Ah",
         "FAR  CTS off"},
        {"GAME", "no-cts",
         "diagnosis: CTS stayed off for 61.0 s from 0.007 s; nothing was sent (the link was open from 0.007 s to "
         "61.002 s)",
         "FAR  CTS off, DSR on, DCD on"},
        {"GAME", "silent-after:2",
         "diagnosis: the organiser stopped answering after packet 3 (block 2) at 0.086 s (the link stayed open 90.917 "
         "s "
         "more)",
         "PC   packet 3: block 2, 256 bytes, checksum right: file data, 253 bytes"},
        {"GAME", "reply:NG", "diagnosis: the organiser refused command FD (NG) at 0.040 s",
         "FAR  reply packet: block 1, 3 bytes, checksum right: NG to command FD (refused) (after 10 ms quiet)"},
        {"GAME", "cancel-upload", "diagnosis: the organiser cancelled (CAN) the upload of S1:A.BIN at 0.766 s",
         "FAR  CAN (after 3 ms quiet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.faults);
        const std::string report = CaptureReport(CaptureOf(c.file, c.faults));
        EXPECT_EQ(LastLine(report), c.diagnosis) << report;
        EXPECT_TRUE(HasEvent(report, c.shown)) << report;
    }
}

// ESC in the middle of a packet: the PC stopped, not the organiser.
TEST(CaptureReport, SaysThePcStoppedAnUploadCutOffByItsUser) {
    const std::string report = CaptureReport(CaptureOf("GAME", "", 100 * NANOS_PER_MILLI));
    EXPECT_EQ(LastLine(report), "diagnosis: the PC stopped sending packet 3 at 0.101 s, after 16 of its 263 bytes")
        << report;
}

TEST(CaptureReport, TheCaptureCarriesModemLineChangesAndItsEnd) {
    const CaptureRecords parsed = ParseCapture(CaptureOf("PHONE", "cts-drop:100:500"));
    EXPECT_EQ(parsed.badLines, 0u);
    std::string kinds;
    for (const CaptureRecord& r : parsed.records) {
        if (r.kind == CaptureKind::PcLines) kinds += r.dtr ? "D" : "d";
        if (r.kind == CaptureKind::FarLines) kinds += r.cts ? "C" : "c";
        if (r.kind == CaptureKind::End) kinds += "E";
    }
    // DTR off at the start, CTS on, DTR on for the transfer, CTS dropped
    // for half a second and back, off and on while the organiser closes the
    // stream, the end.
    EXPECT_EQ(kinds, "dCDcCcCE");
}

// A capture written byte by byte as a line would carry it.
struct Wire {
    std::string text;
    int64_t at = 1000;
    void Byte(const char* dir, uint8_t b, int64_t gap = 1042) {
        at += gap;
        char line[32];
        std::snprintf(line, sizeof line, "%lld %s %02X\n", static_cast<long long>(at), dir, b);
        text += line;
    }
    void Pc(const Bytes& bytes, int64_t gap = 1042) {
        for (uint8_t b : bytes) Byte(">", b, gap), gap = 1042;
    }
    void Far(const Bytes& bytes) {
        for (uint8_t b : bytes) Byte("<", b);
    }
    void Cts(bool on) { text += std::to_string(at) + " FAR CTS=" + (on ? "1" : "0") + " DSR=1 DCD=1\n"; }
};
// A capture that opens with the PC's DTR raised on a far end showing CTS.
Wire OpenedWire() {
    Wire w;
    w.text = "0 PC DTR=0 RTS=0\n0 FAR CTS=1 DSR=1 DCD=1\n10 PC DTR=1 RTS=1\n";
    return w;
}

// What the far end would need to tell transfers apart, from captures
// written as a line would carry them: a stream's successor hard on its 1Ah,
// bytes sent against CTS, an upload given up and begun again.
TEST(CaptureReport, SaysWhatTheFarEndMustSplit) {
    Wire successor = OpenedWire();
    successor.Pc({'a', 'b', 0x1A});
    successor.Pc({'c', 0x1A}, 3000);
    Wire againstCts = OpenedWire();
    againstCts.Pc({'a', 'b'});
    againstCts.Cts(false);
    againstCts.Pc({'c', 'd', 'e', 'f', 'g'});
    againstCts.Cts(true);
    Wire restarted = OpenedWire();
    const Bytes cfd = MakePcLinkPacket(1, {'C', 'F', 'D'});
    Bytes request = MakePcLinkPacket(1, {'R', 'F', 'D', 'S', '1', ':', 'X', 0});
    restarted.Pc(cfd);
    restarted.Far({0x06});
    restarted.Pc({0x04});
    restarted.Far({0x06});
    restarted.Pc({0x05});
    restarted.Far(MakePcLinkPacket(1, {'C', 'O', 'K'}));
    restarted.Pc({0x06});
    restarted.Far({0x04});
    restarted.Pc({0x06});
    restarted.Far({0x05});
    restarted.Pc(request);
    restarted.Far({0x06});
    restarted.Pc(cfd, 900000);
    const struct {
        const char* name;
        const Wire& wire;
        const char* said;
    } cases[] = {
        {"successor", successor,
         "     the next bytes followed the 1Ah within 3 character time(s): the organiser must split the streams at the "
         "1Ah"},
        {"against CTS", againstCts, "PC   3 byte(s) sent while CTS was off (beyond the 2 already under way)"},
        {"restarted", restarted,
         "PC   packet 3: block 1, 3 bytes, checksum right: (the upload of S1:X never ended: the upload restarts) "
         "command FD "
         "(a file follows) (after 899 ms quiet)"},
    };
    for (const auto& c : cases) {
        const std::string report = CaptureReport(c.wire.text + std::to_string(c.wire.at + 5000) + " END\n");
        EXPECT_TRUE(HasEvent(report, c.said)) << c.name << "\n" << report;
    }
}

// NAKs are counted for the block they refuse: three blocks refused once
// each, and a fourth given up after a NAK and two stray answers, are no
// "NAK three times".
TEST(CaptureReport, NaksAreCountedPerBlock) {
    Wire w = OpenedWire();
    for (uint8_t block = 1; block <= 3; ++block) {
        const Bytes packet = MakePcLinkPacket(block, {'x'});
        w.Pc(packet);
        w.Far({0x15});
        w.Pc(packet);
        w.Far({0x06});
    }
    const Bytes fourth = MakePcLinkPacket(4, {'x'});
    for (uint8_t answer : {0x15, 0x00, 0x00}) {
        w.Pc(fourth);
        w.Far({answer});
    }
    w.Pc({0x18, 0x18});
    const std::string report = CaptureReport(w.text + std::to_string(w.at + 5000) + " END\n");
    EXPECT_TRUE(HasEvent(report, "FAR  NAK (1 for block 3)")) << report;
    EXPECT_TRUE(HasEvent(report, "FAR  NAK (1 for block 4)")) << report;
    EXPECT_EQ(LastLine(report), "diagnosis: the PC cancelled (CAN CAN) at 0.087 s") << report;
}

TEST(CaptureReport, DamagedAndHostileCapturesAreReadWithoutHarm) {
    const std::string text =
        "10 > 01\r\n"
        "not a record\n"
        "\n"
        "99999999999999999999 > 01\n"  // a time too large
        "-5 > 01\n"
        "20 > 1G\n"
        "30 > 01 02\n"
        "40 PC DTR=2 RTS=1\n"
        "50 FAR CTS=1 DSR=1\n"
        "5 < 06\n"  // time going backwards
        "60 END\n";
    const CaptureRecords parsed = ParseCapture(text);
    EXPECT_EQ(parsed.records.size(), 3u);
    EXPECT_EQ(parsed.badLines, 7u);
    EXPECT_EQ(parsed.firstBadLine, 2u);

    // A packet that announces 65535 data bytes and stops, bytes after the
    // end, and lone lead bytes of every kind.
    std::string hostile = "0 > 01\n0 > 01\n0 > FE\n0 > FF\n0 > FF\n0 > 00\n1 END\n2 < 18\n";
    for (int b = 0; b < 256; ++b) {
        char line[32];
        std::snprintf(line, sizeof line, "%d < %02X\n", 3 + b, b);
        hostile += line;
    }
    const std::string report = CaptureReport(hostile);
    EXPECT_TRUE(HasEvent(report, "     the PC's packet from 0.000 s was cut off after 6 of its 65542 bytes")) << report;
    EXPECT_EQ(LastLine(report).substr(0, 11), "diagnosis: ");
    EXPECT_EQ(CaptureReport(""), "diagnosis: nothing crossed the line\n");
}

// As a user meets it: hakobu gives a silent organiser up, and hakobu-capture
// says what happened from the capture it left.
TEST(CaptureReport, HakobuCaptureReadsAFileAndRefusesWhatItCannotRead) {
    ScratchDir dir;
    const std::string samples = std::string(HAKOBU_SOURCE_DIR) + "/samples";
    const HakobuRun sent = RunHakobu(
        {"--yes", "--capture=" + dir.Path() + "/cable.txt", "--organiser-fault=silent-after:2", "GAMES"}, "", samples);
    EXPECT_EQ(sent.exitCode, 3) << sent.err;
    HakobuRunOptions options;
    options.binary = std::string(HAKOBU_BUILD_DIR) + "/hakobu-capture";
    HakobuRun run = RunHakobu({dir.Path() + "/cable.txt"}, options);
    EXPECT_EQ(run.exitCode, 0);
    const std::string diagnosis =
        "diagnosis: the organiser stopped answering after packet 3 (block 2) at 0.095 s (the link stayed open 96.286 s "
        "more)";
    EXPECT_EQ(LastLine(run.out), diagnosis);
    run = RunHakobu({dir.Path() + "/none.txt"}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos);
    EXPECT_EQ(RunHakobu({}, options).exitCode, 2);
}

// A name the PC sends comes from a transfer file: its control bytes are
// shown escaped, never sent to the terminal.
TEST(CaptureReport, NamesFromTheWireAreShownWithTheirControlBytesEscaped) {
    const std::string report = CaptureReport(CaptureOf(
        "EVIL", "", ESC_AT, {{"EVIL.QDK", "QDK,P,\"e\"\r\nGAME.TXT\r\nA\x1b[31m.BIN\r\n"}, {"A\x1b[31m.BIN", "x"}}));
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
    const std::string request = "checksum right: upload request for S1:A\\x1b[31m.BIN";
    bool found = false;
    for (const std::string& line : Lines(report)) {
        found = found || (line.size() > request.size() &&
                          line.compare(line.size() - request.size(), std::string::npos, request) == 0);
    }
    EXPECT_TRUE(found) << report;
}

}  // namespace
