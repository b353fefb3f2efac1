// Data-file streaming over the direct link with a scripted organiser: the
// bytes on the wire and the console bytes.
#include <gtest/gtest.h>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "link/clock.h"
#include "link/link.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"
#include "transfer/stream.h"
#include "transfer/transfer_job.h"

namespace {

// The first line of the transfer file. The streamer skips it, so it must not show up on the wire.
constexpr char HEADER[] = "QDK T \"Phone\"\r\n";

struct StreamRun {
    int result;
    std::string wire;
    std::string console;
};

std::string Data(size_t n) { return std::string(n, 'd'); }

// Streams a transfer file as the main sequence does, and checks that the
// machine is left as it was.
StreamRun Stream(MachineFixture& f, const ScratchDir& dir, const std::string& fileBytes) {
    std::string console;
    // The callback holds a reference to the local console string, while the machine outlives this
    // function. It is therefore cleared before the return.
    f.machine.GetDos().onStdout = [&](const char* bytes, size_t n) { console.append(bytes, n); };
    ClockStartup();
    TransferJob.files.clear();
    TransferJob.files.push_back(dir.Write("DATA.QDK", fileBytes));
    // Taken before the link is opened, so the later comparison covers what LinkOpen and LinkClose
    // change between them.
    const RestingState before = f.Resting();
    EXPECT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    const int result = StreamDataFile(0);
    LinkEndDirection();
    LinkClose();
    // Gives the last character, about 1 ms long at 9600 bit/s, time to finish arriving before the
    // wire is read.
    f.machine.WaitUntil([] { return false; }, f.Now() + 10 * NANOS_PER_MILLI);
    EXPECT_EQ(f.Resting(), before);
    EXPECT_EQ(f.machine.GetDos().OpenFiles(), 0u);
    f.machine.GetDos().onStdout = nullptr;
    const std::vector<uint8_t> wire = f.line.ReceivedBytes();
    return {result, std::string(wire.begin(), wire.end()), console};
}

TEST(Stream, ChunksAndTheEndOfFileRule) {
    struct Case {
        const char* name;
        std::string header, data, wire, console;
    };
    const std::string h = HEADER;
    // Data goes out in chunks of 256 bytes, with one dot for each. A 1Ah that is the last byte of
    // a chunk is left out, and one 1Ah is sent at the end of the stream. That is why a 1Ah in
    // place 256 vanishes from the middle of a longer file while one in place 255 stays. The header
    // read takes at most 255 bytes, so a 256-byte header leaves its line feed behind, and that is
    // sent as data.
    const Case cases[] = {
        {"header only", h, "", "\x1A", "\n"},
        {"256 ending in 1Ah", h, Data(255) + "\x1A", Data(255) + "\x1A", ".\n"},
        {"300", h, Data(300), Data(300) + "\x1A", "..\n"},
        {"300 ending in 1Ah", h, Data(299) + "\x1A", Data(299) + "\x1A", "..\n"},
        {"two 1Ah at the end", h, Data(10) + "\x1A\x1A", Data(10) + "\x1A\x1A", ".\n"},
        {"1Ah 256th of a longer file", h, Data(255) + "\x1A" + Data(10), Data(255) + Data(10) + "\x1A", "..\n"},
        {"1Ah 255th", h, Data(254) + "\x1A" + Data(11), Data(254) + "\x1A" + Data(11) + "\x1A", "..\n"},
        {"header of 255 bytes", "Q" + Data(252) + "\r\n", "x", "x\x1A", ".\n"},
        {"header of 256 bytes", "Q" + Data(253) + "\r\n", "x", "\nx\x1A", ".\n"},
    };
    ScratchDir dir;
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        for (const Case& c : cases) {
            // A new machine for each case keeps the wire and the clock separate. The folder is
            // shared, and each case writes DATA.QDK anew.
            MachineFixture f(kind);
            const StreamRun run = Stream(f, dir, c.header + c.data);
            EXPECT_EQ(run.result, 1) << c.name;
            EXPECT_EQ(run.wire, c.wire) << c.name;
            EXPECT_EQ(run.console, c.console) << c.name;
        }
    }
}

class StreamTest : public ::testing::Test {
protected:
    StreamRun Run(const std::string& fileBytes) { return Stream(f, dir, fileBytes); }
    ScratchDir dir;
    // Declared after dir, so the machine is torn down before the folder goes.
    MachineFixture f{MachineKind::At};
};

// At 9600 bit/s byte 600 leaves after 600 * 10 / 9600 s = 625 ms, inside the third chunk (bytes
// 513 to 768). The two finished chunks have their dots and the third gets none. The stop takes
// effect within the chunk, and no 1Ah is sent, so the organiser is not told that the file is
// complete.
TEST_F(StreamTest, EscapeDuringTheThirdChunkStopsTheStream) {
    // Byte 600 leaves about 625 ms after the start.
    f.machine.GetKeyboard().TypeAt(625 * NANOS_PER_MILLI, Keyboard::ESC);
    const StreamRun run = Run(HEADER + Data(1000));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, ".." + Sjis("\a*** 中断 ***\n"));
    EXPECT_GT(run.wire.size(), 512u);
    EXPECT_LT(run.wire.size(), 768u);
    EXPECT_EQ(run.wire.find('\x1A'), std::string::npos);
}

TEST_F(StreamTest, ALinkFailureIsACommunicationError) {
    // CTS drops after roughly 96 bytes. The first chunk needs about 267 ms, so it is never
    // finished and no dot comes before the message.
    f.line.SetInputsAt(100 * NANOS_PER_MILLI, ModemInputs{false, true, true, false});
    const StreamRun run = Run(HEADER + Data(300));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, Sjis("\a*** 通信エラー ***\n"));
    EXPECT_EQ(run.wire.find('\x1A'), std::string::npos);
    EXPECT_EQ(streamError, -1);
}

}  // namespace
