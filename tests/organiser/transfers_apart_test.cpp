// The virtual organiser keeps every transfer whole and apart: what its CTS
// let in is never dropped, a transfer left unfinished ends with the cancel
// key or the release time, and its log says what is on its disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/keyboard.h"
#include "link/clock.h"
#include "link/link.h"
#include "organiser/virtual_organiser.h"
#include "protocol/commands.h"
#include "protocol/file_upload.h"
#include "tests/protocol/protocol_harness.h"

namespace {

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

void LogInto(VirtualOrganiser& organiser, std::vector<StoreRecord>& records) {
    organiser.OnStoreRecord([&records](const StoreRecord& r) { records.push_back(r); });
}

std::string Lines(const std::vector<StoreRecord>& records) {
    std::string text;
    for (const StoreRecord& r : records)
        text += r.kind + " " + r.name + ", " + std::to_string(r.bytes) + " bytes, " + r.result + "\n";
    return text;
}

// The PC sends the bytes in one go, on one open of the port, as when one
// run sends file after file with no DTR change between them.
void SendInOneGo(MachineFixture& f, const Bytes& bytes) {
    ClockStartup();
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    LinkSetDirection(DIR_SEND);
    for (uint8_t b : bytes) ASSERT_EQ(LinkSendByte(b), 0);
    LinkEndDirection();
    LinkClose();
    f.machine.WaitUntil([] { return false; }, f.Now() + 50 * NANOS_PER_MILLI);
}

// A stream's 1Ah and the next stream's first byte right after it: the
// organiser holds CTS off while it closes the first, and both are kept.
TEST(TransfersApart, StreamsBackToBackAreEachKeptWhole) {
    const struct {
        const char* name;
        Bytes sent;
        std::vector<Bytes> kept;
    } cases[] = {
        {"two",
         B("abc\x1A"
           "defg\x1A"),
         {B("abc\x1A"), B("defg\x1A")}},
        {"three",
         B("a\x1A"
           "b\x1A"
           "c\x1A"),
         {B("a\x1A"), B("b\x1A"), B("c\x1A")}},
        // The 1Ah inside the head that an SOH makes the organiser hold.
        {"soh then 1Ah",
         B("\x01\x1A"
           "xyz\x1A"),
         {B("\x01\x1A"), B("xyz\x1A")}},
    };
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            MachineFixture f(kind);
            VirtualOrganiser organiser(OrganiserSettings{});
            std::vector<StoreRecord> records;
            LogInto(organiser, records);
            f.Plug(organiser);
            SendInOneGo(f, c.sent);
            EXPECT_EQ(organiser.Store().Streams(), c.kept);
            EXPECT_EQ(organiser.Store().Tally().kept, c.kept.size());
            EXPECT_EQ(Lines(records).find("dropped"), std::string::npos) << Lines(records);
        }
    }
}

// The virtual organiser on an emulated PC/AT's cable, with its log, and
// the PC's link open to send.
struct SendingPc {
    explicit SendingPc(const OrganiserSettings& settings) : organiser(settings) {
        LogInto(organiser, records);
        f.Plug(organiser);
        ClockStartup();
        EXPECT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
        LinkSetDirection(DIR_SEND);
    }
    MachineFixture f{MachineKind::At};
    VirtualOrganiser organiser;
    std::vector<StoreRecord> records;
};

// A stream the PC left unfinished (its user pressed ESC) on a port that
// stays open: the next stream starts clean once the organiser's user
// presses its cancel key, or once the line has been quiet for the release
// time with CTS on. Quiet while the organiser itself holds CTS off does not
// count: the PC waits out such a spell for up to a minute.
TEST(TransfersApart, AnUnfinishedStreamEndsWithTheCancelKeyOrTheReleaseTime) {
    enum class End { CancelKey, Quiet, CtsOffSpell };
    const struct {
        End end;
        std::vector<Bytes> complete, incomplete;
        const char* logged;
    } cases[] = {
        {End::CancelKey, {B("next\x1A")}, {B("abc")}, "kept incomplete (the cancel key)"},
        {End::Quiet, {B("next\x1A")}, {B("abc")}, "kept incomplete (released after 2 s of quiet)"},
        {End::CtsOffSpell, {B("abcnext\x1A")}, {}, "stream stream 1, 8 bytes, kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        OrganiserSettings settings;
        settings.releaseTime = 2 * NANOS_PER_SECOND;
        std::string error;
        if (c.end == End::CtsOffSpell) {
            ASSERT_TRUE(ParseOrganiserFaults("cts-drop:3:9000", settings.faults, error));
        }
        SendingPc pc(settings);
        MachineFixture& f = pc.f;
        VirtualOrganiser& organiser = pc.organiser;
        const std::vector<StoreRecord>& records = pc.records;
        for (uint8_t b : B("abc")) ASSERT_EQ(LinkSendByte(b), 0);
        if (c.end == End::CancelKey) {
            f.machine.WaitUntil([] { return false; }, f.Now() + 100 * NANOS_PER_MILLI);
            EXPECT_TRUE(organiser.Cancel("the cancel key"));
        }
        f.machine.WaitUntil([] { return false; }, f.Now() + 3 * NANOS_PER_SECOND);
        for (uint8_t b : B("next\x1A")) ASSERT_EQ(LinkSendByte(b), 0);
        LinkEndDirection();
        LinkClose();
        f.machine.WaitUntil([] { return false; }, f.Now() + 50 * NANOS_PER_MILLI);
        EXPECT_EQ(organiser.Store().Streams(), c.complete);
        EXPECT_EQ(organiser.Store().IncompleteStreams(), c.incomplete);
        EXPECT_NE(Lines(records).find(c.logged), std::string::npos) << Lines(records);
        EXPECT_FALSE(organiser.Cancel("the cancel key")) << "nothing is left under way";
    }
}

// The organiser's user presses its cancel key while the PC is still
// sending a stream: the organiser stops receiving. It keeps what came
// before the key as incomplete, holds CTS off until the PC's wait for CTS
// has given up (the send fails, as the program says), keeps nothing after
// it as a transfer of its own, and takes the next stream once the hold is
// over.
TEST(TransfersApart, TheCancelKeyMidStreamEndsTheReceive) {
    OrganiserSettings settings;
    std::string error;
    ASSERT_TRUE(ParseOrganiserFaults("cancel-key:100", settings.faults, error)) << error;
    SendingPc pc(settings);
    MachineFixture& f = pc.f;
    VirtualOrganiser& organiser = pc.organiser;
    const std::vector<StoreRecord>& records = pc.records;
    const Bytes data(3000, 'd');
    size_t sent = 0;
    int16_t result = 0;
    while (sent < data.size() && (result = LinkSendByte(data[sent])) == 0) ++sent;
    const Nanos failedAt = f.Now();
    EXPECT_EQ(result, -1) << "the PC's wait for CTS gives up";
    EXPECT_LT(sent, 110u);
    EXPECT_FALSE(organiser.ClearToSend());
    f.machine.WaitUntil([&] { return organiser.ClearToSend(); }, failedAt + 10 * NANOS_PER_SECOND);
    EXPECT_TRUE(organiser.ClearToSend()) << "the hold is bounded";
    for (uint8_t b : B("next\x1A")) ASSERT_EQ(LinkSendByte(b), 0);
    LinkEndDirection();
    LinkClose();
    f.machine.WaitUntil([] { return false; }, f.Now() + 50 * NANOS_PER_MILLI);
    EXPECT_EQ(organiser.Store().IncompleteStreams(), std::vector<Bytes>{Bytes(100, 'd')});
    EXPECT_EQ(organiser.Store().Streams(), std::vector<Bytes>{B("next\x1A")});
    EXPECT_EQ(Lines(records),
              "stream stream 1, 100 bytes, kept incomplete (the cancel key)\n"
              "line the PC sent on after the cancel key, 0 bytes, CTS held off until it gives up (65 s "
              "at most)\n"
              "line bytes that came after the cancel key, " +
                  std::to_string(sent - 100) +
                  " bytes, not kept (their transfer was cancelled)\n"
                  "stream stream 2, 5 bytes, kept\n");
}

struct UploadRun {
    explicit UploadRun(Nanos releaseTime = DEFAULT_RELEASE_TIME) {
        OrganiserSettings settings;
        settings.folder = h.dir.Path() + "/got";
        settings.releaseTime = releaseTime;
        organiser = std::make_unique<VirtualOrganiser>(settings);
        organiser->OnStoreRecord([this](const StoreRecord& r) { records.push_back(r); });
        h.fixture.Plug(*organiser);
    }
    ~UploadRun() {
        h.fixture.Plug(h.fixture.line);
        organiser.reset();
    }
    int16_t Send(const std::string& name, size_t size) {
        h.dir.Write(name, std::string(size, 'u'));
        return UploadFile(name.c_str(), ("S1:" + name).c_str(), nullptr);
    }
    void Wait(Nanos time) {
        h.fixture.machine.WaitUntil([] { return false; }, h.fixture.Now() + time);
    }
    std::vector<std::string> Folder() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(h.dir.Path() + "/got"))
            names.push_back(e.path().filename().string());
        return names;
    }

    ProtocolHarness h;
    std::unique_ptr<VirtualOrganiser> organiser;
    std::vector<StoreRecord> records;
};

// ESC in the middle of an upload, then the organiser's cancel key (or the
// release time), then a full upload of a smaller file under the same name:
// each log line carries the bytes of its own transfer, and the folder holds
// the one file kept and nothing else.
TEST(TransfersApart, AnUploadCutOffLeavesOnlyItsLogLine) {
    for (const bool cancelKey : {true, false}) {
        SCOPED_TRACE(cancelKey ? "cancel key" : "release");
        UploadRun run;
        run.h.fixture.machine.GetKeyboard().TypeAt(run.h.fixture.Now() + 1500 * NANOS_PER_MILLI, Keyboard::ESC);
        EXPECT_EQ(run.Send("PUZZLE.ADD", 3000), RESULT_ABORTED);
        run.Wait(100 * NANOS_PER_MILLI);  // the user turns to the organiser
        if (cancelKey) {
            EXPECT_TRUE(run.organiser->Cancel("the cancel key"));
        }
        run.Wait(cancelKey ? NANOS_PER_SECOND : DEFAULT_RELEASE_TIME + NANOS_PER_SECOND);
        EXPECT_EQ(run.Send("PUZZLE.ADD", 722), 0);
        EXPECT_EQ(SendLinkEnd(), 0);
        run.Wait(100 * NANOS_PER_MILLI);
        ASSERT_EQ(run.records.size(), 4u) << Lines(run.records);
        const std::string why = cancelKey ? "the cancel key" : "released after 5 s of quiet";
        EXPECT_EQ(run.records[0].name, "S1:PUZZLE.ADD");
        EXPECT_EQ(run.records[0].result, "not kept (" + why + ")");
        EXPECT_GT(run.records[0].bytes, 0u);
        EXPECT_LT(run.records[0].bytes, 3000u);
        EXPECT_EQ(run.records[1].result, "ended without CLE (" + why + "), 0 file(s)");
        EXPECT_EQ(Lines({run.records[2], run.records[3]}),
                  "file S1:PUZZLE.ADD, 722 bytes, kept as PUZZLE.ADD\nadd-in CLE, 722 bytes, ended, 1 file(s)\n");
        EXPECT_EQ(run.Folder(), std::vector<std::string>{"PUZZLE.ADD"});
        EXPECT_EQ(run.h.dir.Read("got/PUZZLE.ADD"), std::string(722, 'u'));
        const StoreTally& tally = run.organiser->Store().Tally();
        EXPECT_EQ(tally.kept, 1u);
        EXPECT_EQ(tally.dropped, 1u);
    }
}

// ESC between two packets of an upload, and the PC's next run at once on
// the same open port: its first command tells the organiser the upload
// before was given up.
TEST(TransfersApart, AnUploadBegunAgainEndsTheOneBefore) {
    UploadRun run;
    const Bytes request = MakePcLinkPacket(1, B(std::string("RFDS1:OLD") + '\0'));
    Bytes given = MakePcLinkPacket(1, B("CFD")) + Bytes{EOT, ENQ, ACK, ACK} + request;
    given = given + MakePcLinkPacket(2, B("RFD" + std::string(253, 'o')));
    ASSERT_EQ(LinkSendBytes(given.data(), static_cast<uint16_t>(given.size())), 0);
    LinkEndDirection();
    LinkClose();
    run.Wait(500 * NANOS_PER_MILLI);
    ClockStartup();
    ASSERT_EQ(LinkOpen(LINK_DIRECT, 1, "9N81N"), 0);
    EXPECT_EQ(run.Send("NEW", 10), 0);
    EXPECT_EQ(SendLinkEnd(), 0);
    run.Wait(100 * NANOS_PER_MILLI);
    EXPECT_EQ(Lines(run.records),
              "file S1:OLD, 253 bytes, not kept (the PC began again)\n"
              "add-in run, 0 bytes, ended without CLE (the PC began again), 0 file(s)\n"
              "file S1:NEW, 10 bytes, kept as NEW\n"
              "add-in CLE, 10 bytes, ended, 1 file(s)\n");
    EXPECT_EQ(run.Folder(), std::vector<std::string>{"NEW"});
}

// A folder where an upload's name would go is not the file's: the upload
// is kept under the name's next form, and the log says which.
TEST(TransfersApart, AnUploadWhoseNameIsTakenIsKeptUnderAnother) {
    UploadRun run;
    std::filesystem::create_directories(run.h.dir.Path() + "/got/SUB");
    EXPECT_EQ(run.Send("SUB", 10), 0);
    EXPECT_EQ(SendLinkEnd(), 0);
    run.Wait(100 * NANOS_PER_MILLI);
    EXPECT_EQ(Lines(run.records), "file S1:SUB, 10 bytes, kept as SUB~2\nadd-in CLE, 10 bytes, ended, 1 file(s)\n");
    std::vector<std::string> folder = run.Folder();
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(folder, (std::vector<std::string>{"SUB", "SUB~2"}));
    EXPECT_EQ(run.h.dir.Read("got/SUB~2"), std::string(10, 'u'));
}

// A disk that fills up (a file size limit plays it): the upload is refused
// and the stream logged as lost; neither leaves a file behind.
TEST(TransfersApart, AFullDiskLosesLoudlyAndLeavesNothing) {
    ScratchDir dir;
    std::vector<StoreRecord> records;
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool fileKept = true;
    {
        OrganiserStore store(dir.Path());
        store.onRecord = [&](const StoreRecord& r) { records.push_back(r); };
        fileKept = store.KeepFile("S1:BIGUP.ADD", Bytes(20000, 'x'));
        store.KeepStream(Bytes(9000, 's'));
        EXPECT_EQ(store.Tally().dropped, 1u);
        EXPECT_EQ(store.Tally().kept, 0u);
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(fileKept);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result.rfind("lost: cannot write", 0), 0u) << records[0].result;
    EXPECT_EQ(records[1].result.rfind("lost: cannot write", 0), 0u) << records[1].result;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
