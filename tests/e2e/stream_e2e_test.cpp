// hakobu as a user runs it: the eight data categories to the virtual
// organiser, a failed transfer, and a port that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "platform/emulated/binding.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "transfer/program.h"

namespace {

std::string Sjis(const char* utf8) { return *Utf8ToSjis(utf8); }

std::string DataFor(char letter) {
    std::string data = "\"" + std::string(1, letter) + "\",\"line one\"\r\n\"line two\"\r\n";
    for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>('0' + i % 10));
    return data + "\r\n";
}

TEST(StreamEndToEnd, EachDataCategoryReachesTheOrganiserWithOneClosingEof) {
    const std::string letters = "TMSRADHY";
    ScratchDir dir;
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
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
            std::snprintf(stream, sizeof stream, "stream-%03zu.dat", letters.size() - i);
            ASSERT_TRUE(std::filesystem::exists(received + "/" + stream)) << stream;
            EXPECT_EQ(dir.Read(std::filesystem::path(received).filename().string() + "/" + stream),
                      DataFor(letters[i]) + "\x1A")
                << letters[i];
        }
    }
}

TEST(StreamEndToEnd, AFailedTransferPrintsTheErrorAndTheClosingMessageAndExits3) {
    ScratchDir dir;
    dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n" + DataFor('T'));
    const HakobuRun run = RunHakobu({"--yes", "--encoding=sjis", "--organiser-fault=no-cts", "--organiser-dir=got",
                                     "PHONE"},
                                    "", dir.Path());
    EXPECT_EQ(run.exitCode, 3);
    const std::string error = Sjis("\a*** 通信エラー ***\n");
    const size_t at = run.out.find(error);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(Sjis("受信状態を解除して下さい")), std::string::npos);
    EXPECT_GT(run.out.find(Sjis("受信状態を解除して下さい")), at);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/got/stream-001.dat"));
}

TEST(StreamEndToEnd, NoFarHeapForTheRingEndsWithThePortMessage) {
    ScratchDir dir;
    const std::string file = dir.Write("PHONE.QDK", "QDK,T,\"Phone\"\r\n" + DataFor('T'));
    for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
        MachineConfig config = ConfigOf(kind);
        config.farHeapBytes = 0;
        MachineFixture f(config);
        std::string out;
        f.machine.GetDos().onStdout = [&](const char* bytes, size_t n) { out.append(bytes, n); };
        f.machine.GetKeyboard().Type('\r');
        const RestingState before = f.Resting();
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
        ASSERT_GE(out.size(), message.size());
        EXPECT_EQ(out.substr(out.size() - message.size()), message);
        EXPECT_EQ(f.Resting(), before);
    }
}

}  // namespace
