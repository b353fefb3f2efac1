// hakobu as a user runs it: the eight data categories to the virtual
// organiser, a failed transfer, and a port that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "platform/emulated/binding.h"
#include "tests/support/files.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"
#include "transfer/program.h"

namespace {

// Runs the whole program against the virtual organiser and judges it by exit code, console bytes
// and the files left in the organiser's folder. Three tests start it through RunHakobu in a
// scratch folder; the one without far heap calls ProgramStart directly on a machine it configures
// itself. DataFor supplies both what goes into a .QDK file and what must come out, with 1Ah added
// on the expected side. Its 730 bytes hold no 1Ah, which would split the stream.
std::string DataFor(char letter) {
    std::string data = "\"" + std::string(1, letter) + "\",\"line one\"\r\n\"line two\"\r\n";
    for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>('0' + i % 10));
    return data + "\r\n";
}

TEST(StreamEndToEnd, EachDataCategoryReachesTheOrganiserWithOneClosingEof) {
    const std::string letters = "TMSRADHY";
    ScratchDir dir;
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        const std::string received = dir.Path() + (kind == MachineKind::At ? "/at" : "/pc98");
        std::vector<std::string> args = {"--yes", kind == MachineKind::At ? "--machine=at" : "--machine=pc98",
                                         "--organiser-dir=" + received};
        for (char letter : letters) {
            const std::string name = std::string(1, letter) + ".QDK";
            // The last file ends in its own 1Ah, which the closing one replaces.
            const std::string tail = letter == 'Y' ? "\x1A" : "";
            dir.Write(name, "QDK," + std::string(1, letter) + ",\"Title\"\r\n" + DataFor(letter) + tail);
            args.push_back(name);
        }
        const HakobuRun run = RunHakobu(args, "", dir.Path());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // Files are sent last name first: stream 1 is Y, stream 8 is T.
        for (size_t i = 0; i < letters.size(); ++i) {
            char stream[32];
            // Numbers follow the sending order, so the index is mirrored: i = 0 (T) gives 8 - 0 =
            // stream-008.dat, i = 7 (Y) gives stream-001.dat.
            std::snprintf(stream, sizeof stream, "stream-%03zu.dat", letters.size() - i);
            ASSERT_TRUE(std::filesystem::exists(received + "/" + stream)) << stream;
            // The header line is not part of the stream. Exact equality also catches a doubled 1Ah
            // after Y.
            EXPECT_EQ(dir.Read(std::filesystem::path(received).filename().string() + "/" + stream),
                      DataFor(letters[i]) + "\x1A")
                << letters[i];
        }
    }
}

TEST(StreamEndToEnd, AFailedTransferPrintsTheErrorAndTheClosingMessageAndExits3) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n" + DataFor('T'));
    const HakobuRun run = RunHakobu(
        {"--yes", "--encoding=sjis", "--organiser-fault=no-cts", "--organiser-dir=got", "PHONE"}, "", dir.Path());
    EXPECT_EQ(run.exitCode, 3);
    const std::string error = Sjis("\a*** 通信エラー ***\n");
    const size_t at = run.out.find(error);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(Sjis("受信状態を解除して下さい")), std::string::npos);
    // A missing text gives npos, the largest size_t, which would pass here; the check above rules
    // that out.
    EXPECT_GT(run.out.find(Sjis("受信状態を解除して下さい")), at);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/got/stream-001.dat"));
}

TEST(StreamEndToEnd, NoFarHeapForTheRingEndsWithThePortMessage) {
    ScratchDir dir;
    const std::string file = dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n" + DataFor('T'));
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        SCOPED_TRACE(MachineName(kind));
        MachineConfig config = ConfigOf(kind);
        config.farHeapBytes = 0;
        MachineFixture f(config);
        std::string out;
        f.machine.GetDos().onStdout = [&](const char* bytes, size_t n) { out.append(bytes, n); };
        f.machine.GetKeyboard().Type('\r');
        // Taken right before the program starts, so the comparison at the end shows what the
        // program itself left changed.
        const RestingState before = f.Resting();
        // argv needs writable characters that outlast the call; the closing nullptr is not counted
        // in the 2.
        std::string arg0 = "HAKOBU", arg1 = file;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        int code = -1;
        try {
            code = ProgramStart(2, argv);
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, 1);
        const std::string message = Sjis("\aCOMポート初期化失敗!\n");
        // Guards the subtraction below, which would wrap around on shorter output and make substr
        // throw.
        ASSERT_GE(out.size(), message.size());
        EXPECT_EQ(out.substr(out.size() - message.size()), message);
        EXPECT_EQ(f.Resting(), before);
    }
}

// Maps file names to bytes, so whole folders compare with one == whatever order the iterator
// yields. A missing folder gives an empty map instead of an exception.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    if (!std::filesystem::exists(folder)) return contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        contents[entry.path().filename()] = ReadFile(entry.path());
    }
    return contents;
}

// The organiser keeps one transfer's state for one transfer: what follows a
// 1Ah inside a data file is a stream of its own (kept, never dropped, never
// taken as a packet), and a file whose data starts with 01h is a stream.
// Files go last one first.
TEST(StreamEndToEnd, EachTransferIsKeptOnItsOwn) {
    ScratchDir dir;
    // The inner 1Ah cuts this data in two: abc with that 1Ah is one stream, and 01h xyz CR LF gets
    // the closing 1Ah as the next.
    dir.Write("Y.QDK", "QDK,S,\"s\"\r\nabc\x1A\x01xyz\r\n");
    // A is listed twice but kept once, since both uploads carry the same name.
    dir.Write("X.QDK", "QDK,P,\"x\"\r\nA\r\nA\r\n");
    dir.Write("A", "hello");
    dir.Write("Z.QDK", "QDK,T,\"p\"\r\ndata\r\n");
    // The literal is broken after FEh because the d and a of data are hex digits and would join
    // the escape.
    dir.Write("O.QDK",
              "QDK,T,\"o\"\r\n\x01\x01\xFE"
              "data\r\n");
    const struct {
        std::vector<std::string> files;
        std::map<std::string, std::string> kept;
    } cases[] = {
        {{"X", "Y"}, {{"stream-001.dat", "abc\x1A"}, {"stream-002.dat", "\x01xyz\r\n\x1A"}, {"A", "hello"}}},
        {{"Y", "X"}, {{"stream-001.dat", "abc\x1A"}, {"stream-002.dat", "\x01xyz\r\n\x1A"}, {"A", "hello"}}},
        {{"Z", "Y"},
         {{"stream-001.dat", "abc\x1A"}, {"stream-002.dat", "\x01xyz\r\n\x1A"}, {"stream-003.dat", "data\r\n\x1A"}}},
        {{"O"},
         {{"stream-001.dat",
           "\x01\x01\xFE"
           "data\r\n\x1A"}}},
    };
    for (const char* machine : {"--machine=at", "--machine=pc98"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(machine) + " " + c.files[0]);
            const std::string folder = dir.Path() + "/got";
            // A file left by the previous case would count in the whole-folder comparison.
            std::filesystem::remove_all(folder);
            std::vector<std::string> args = {"--yes", machine, "--organiser-dir=" + folder};
            args.insert(args.end(), c.files.begin(), c.files.end());
            const HakobuRun run = RunHakobu(args, "", dir.Path());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // An extra file fails as well as a missing one. With Z and Y, Y goes first and fills
            // streams 1 and 2, so Z becomes stream-003.dat.
            EXPECT_EQ(FolderContents(folder), c.kept);
        }
    }
}

}  // namespace
