// Add-in transfer files through the built hakobu and its virtual organiser:
// the console bytes, the exit code, the files the organiser wrote and the
// bytes that crossed the cable.
#include <gtest/gtest.h>

#include "emulator/dos_names.h"
#include "lines/capture_records.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"

namespace {

// Runs hakobu on an add-in transfer file and compares four views of the same run: the console, the
// exit code, the kept files and the cable's capture. The fixture lays out a scratch folder, Run()
// sends GAMES from it, and Kept() and SentBytes() look at what that run left there, so they have
// nothing to show before Run(). One test follows a full transfer, the others a refusal by the
// organiser and an ESC from the user.
const std::string RULE = std::string(50, '-') + "\n";
const std::string PROMPT = "転送準備はよろしいですか？（Yes:RET／No:ESC／'S':Skip）";
// The length is given because the packet holds zero bytes; without it the string would end after
// the first four bytes.
const std::string CLE_PACKET("\x01\x01\xFE\x03\x00\x43\x4C\x45\xD4\x00", 10);

// The bytes the PC sent, from a capture of the cable.
std::string SentBytes(const std::string& capture) {
    std::string sent;
    for (const CaptureRecord& record : ParseCapture(capture).records) {
        if (record.kind == CaptureKind::ToFar) sent.push_back(static_cast<char>(record.byte));
    }
    return sent;
}

class AddInE2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("GAMES.QDK", "QDK,P,\"Games\"\r\nGAMES.TXT\r\nA.BIN\r\nSUB\\X.BIN\r\nEMPTY.BIN\r\n");
        dir.Write("GAMES.TXT", Sjis("三つのゲーム\r\n"));
        dir.Write("A.BIN", std::string("\x00\x01\x1A\x0D\x0A\xFF", 6));
        dir.Write("SUB/X.BIN", std::string(300, '\x1B'));
        dir.Write("EMPTY.BIN", "");
    }
    HakobuRun Run(const std::vector<std::string>& options = {}, const std::string& keys = "\r") {
        std::vector<std::string> args{"--encoding=sjis", "--organiser-dir=" + dir.Path() + "/kept",
                                      "--capture=" + dir.Path() + "/cable.txt"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("GAMES");
        return RunHakobu(args, keys, dir.Path());
    }
    std::string Offered() const { return "\n【Games】\n" + RULE + "三つのゲーム\n" + RULE + PROMPT + "\n\n"; }
    // A file the organiser kept, by its name inside the organiser's folder.
    std::string Kept(const std::string& name) const { return dir.Read("kept/" + name); }
    ScratchDir dir;
};

TEST_F(AddInE2e, ThreeFilesAreStoredByteForByteAndTheRunEndsWithCle) {
    for (const std::string machine : {"at", "pc98"}) {
        SCOPED_TRACE(machine);
        const HakobuRun run = Run({"--machine=" + machine});
        EXPECT_EQ(run.out, Sjis(Offered() + "A.BIN .\nSUB\\X.BIN ..\nEMPTY.BIN \n"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(Kept("A.BIN"), dir.Read("A.BIN"));
        EXPECT_EQ(Kept("SUB/X.BIN"), dir.Read("SUB/X.BIN"));
        EXPECT_EQ(Kept("EMPTY.BIN"), "");
        const std::string sent = SentBytes(dir.Read("cable.txt"));
        EXPECT_NE(sent.find("RFDS1:SUB\\X.BIN"), std::string::npos);
        // The last exchange: the CLE packet, EOT, ENQ, and the reply phase's two ACKs.
        EXPECT_EQ(sent.substr(sent.size() - 14), CLE_PACKET + "\x04\x05\x06\x06");
    }
}

// Shift-JIS names, one with a folder part: each is kept under its own name
// in UTF-8, the folder part a folder, neither in place of the other.
TEST_F(AddInE2e, JapaneseNamesAreKeptApartInUtf8) {
    dir.Write("GAMES.QDK", Sjis("QDK,P,\"Games\"\r\nGAMES.TXT\r\nソ.ADD\r\nソDIR\\ソ.ADD\r\n"));
    dir.Write("ソ.ADD", "top");
    dir.Write("ソDIR/ソ.ADD", "inside");
    const HakobuRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Kept("ソ.ADD"), "top");
    EXPECT_EQ(Kept("ソDIR/ソ.ADD"), "inside");
}

TEST_F(AddInE2e, RefusedSecondFileStopsTheRunWithoutCle) {
    // Packets 1 to 3 carry the first file; 6 is the second file's data.
    const HakobuRun run = Run({"--organiser-fault=nak-always:6"});
    EXPECT_EQ(run.out, Sjis(Offered() + "A.BIN .\nSUB\\X.BIN \a*** 通信エラー ***\n" +
                            "\n※ﾃﾞｨｵﾗは「中断」ｷｰでﾊﾟｿｺﾝﾘﾝｸを解除して下さい.\n"));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(Kept("A.BIN"), dir.Read("A.BIN"));
    const std::string sent = SentBytes(dir.Read("cable.txt"));
    EXPECT_EQ(sent.find("EMPTY.BIN"), std::string::npos);
    EXPECT_EQ(sent.find(CLE_PACKET), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - 2), "\x18\x18");
}

TEST_F(AddInE2e, EscDuringTheUploadAbortsOnTheFilesLine) {
    // RET answers the prompt and ESC is already waiting behind it, so the upload stops before its
    // first byte and the capture holds nothing sent.
    const HakobuRun run = Run({}, "\r\x1b");
    EXPECT_EQ(run.out,
              Sjis(Offered() + "A.BIN \a*** 中断 ***\n" + "\n※ﾃﾞｨｵﾗは「中断」ｷｰでﾊﾟｿｺﾝﾘﾝｸを解除して下さい.\n"));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(SentBytes(dir.Read("cable.txt")), "");
}

}  // namespace
