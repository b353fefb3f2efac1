#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "emulator/dos.h"
#include "emulator/keyboard.h"
#include "emulator/machine.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "tests/support/run_hakobu.h"

namespace {

// A bound machine whose DOS works in a scratch folder.
class DosTest : public testing::Test {
protected:
    DosTest() : machine(MachineConfig{}) {
        BindMachine(&machine);
        EXPECT_EQ(::chdir(dir.Path().c_str()), 0);
    }
    ScratchDir dir;
    Machine machine;
};

TEST_F(DosTest, ANameLongerThanDosTakesIsRefusedNotCut) {
    const std::string shortName(120, 'A');
    dir.Write(shortName, "x");
    EXPECT_TRUE(FileExists(shortName.c_str()));
    const std::string longer = shortName + std::string(20, 'B');
    EXPECT_FALSE(FileExists(longer.c_str()));
    EXPECT_EQ(FileOpen(longer.c_str(), FileMode::Binary), nullptr);
}

TEST_F(DosTest, TextModeDropsCarriageReturnsAndEndsAtEof) {
    dir.Write("T.TXT", std::string("ab\r\ncd\x1A"
                                   "ef",
                                   8));
    DosFile* text = FileOpen("t.txt", FileMode::Text);  // matched case-blind
    ASSERT_NE(text, nullptr);
    char line[16];
    ASSERT_NE(FileGets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "ab\n");
    ASSERT_NE(FileGets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(FileGets(line, sizeof line, text), nullptr);
    FileClose(text);
    DosFile* binary = FileOpen("T.TXT", FileMode::Binary);
    char all[16];
    EXPECT_EQ(FileRead(binary, all, sizeof all), 8u);
    FileClose(binary);
    EXPECT_EQ(machine.GetDos().OpenFiles(), 0u);
}

TEST_F(DosTest, OfNamesThatDifferOnlyInCaseTheFirstInByteOrderIsTaken) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are case-blind: names that differ only in case are one file";
#endif
    for (const char* name : {"phone.qdk", "Phone.Qdk", "PHONE.qdk", "pHONE.QDK", "PHONE.QDK", "Phone.qdk"}) {
        dir.Write(name, name);
    }
    const auto contentOf = [](const char* asked) {
        DosFile* file = FileOpen(asked, FileMode::Binary);
        if (file == nullptr) return std::string("(not opened)");
        char bytes[16];
        const size_t n = FileRead(file, bytes, sizeof bytes);
        FileClose(file);
        return std::string(bytes, n);
    };
    EXPECT_EQ(contentOf("PHONE.Qdk"), "PHONE.QDK");
    EXPECT_EQ(contentOf("Phone.Qdk"), "Phone.Qdk") << "a name that exists as written is that file";
}

TEST_F(DosTest, FarHeapGivesBlocksBackAndFailsWhenFull) {
    const uint32_t free = machine.GetDos().Heap().FreeParagraphs();
    const FarPtr ring = FarAlloc(3072);
    ASSERT_FALSE(ring.IsNull());
    EXPECT_EQ(machine.GetDos().Heap().FreeParagraphs(), free - 3072 / 16);
    EXPECT_TRUE(FarAlloc(machine.Config().farHeapBytes).IsNull());
    FarFree(ring);
    EXPECT_EQ(machine.GetDos().Heap().FreeParagraphs(), free);
}

TEST_F(DosTest, AClosedKeyboardFindsNoKeyButAnswersAWaitWithEsc) {
    machine.GetKeyboard().Type('S');
    machine.GetKeyboard().EndInput();
    EXPECT_EQ(WaitKey(), 'S');
    EXPECT_EQ(PollKey(), -1);
    EXPECT_EQ(WaitKey(), Keyboard::ESC);
}

TEST_F(DosTest, AWaitForAKeyLetsTimePassUntilTheScriptedKey) {
    machine.GetKeyboard().TypeAt(3 * NANOS_PER_SECOND, '\r');
    EXPECT_EQ(WaitKey(), '\r');
    EXPECT_GE(machine.GetClock().Now(), 3 * NANOS_PER_SECOND);
}

TEST_F(DosTest, ClockDeviceAnswersAReadOfSixBytes) {
    Registers regs;
    regs.SetAh(0x52);
    CallInterrupt(0x21, regs);
    const FarPtr list{regs.es, regs.bx};
    const FarPtr header{FarRead16(list + 10), FarRead16(list + 8)};
    const FarPtr request = TransferBuffer();
    const FarPtr record = request + 32;
    const uint8_t fields[20] = {20, 0, 4};
    for (uint16_t i = 0; i < sizeof fields; ++i) FarWrite8(request + i, fields[i]);
    FarWrite16(request + 14, record.offset);
    FarWrite16(request + 16, record.segment);
    FarWrite16(request + 18, 6);
    Registers call;
    call.es = request.segment;
    call.bx = request.offset;
    CallFar(FarPtr{header.segment, FarRead16(header + 6)}, call);
    CallFar(FarPtr{header.segment, FarRead16(header + 8)}, call);
    EXPECT_EQ(FarRead16(request + 3), 0x0100);  // done
    const CivilTime start = machine.Config().startTime;
    EXPECT_EQ(FarRead8(record + 3), start.hour);
    EXPECT_EQ(FarRead8(record + 2), start.minute);
    // Days from 1980-01-01 to 2026-12-20.
    EXPECT_EQ(FarRead16(record), 17155);
}

}  // namespace
