// README's DOSBox recipe as a user pastes it: the autoexec lines of its
// dos.conf (after the mount of a folder of the test's own) run in DOSBox
// on a virtual display, RET is typed at the prompt, and DOSBox ends by
// itself with every byte of the stream delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dosbox_session.h"
#include "tests/support/files.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"

namespace {

constexpr int PROMPT_SETTLE_MS = 1500;
constexpr int RUN_END_MS = 30000;

// The indented lines after "[autoexec]" up to the block's end, without the
// mount and the change of drive, which name the user's own folder.
std::vector<std::string> RecipeAutoexec(const std::string& readme) {
    std::istringstream in(readme);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "    [autoexec]") {
            inside = true;
        } else if (inside && line.rfind("    ", 0) != 0) {
            break;
        } else if (inside && line.rfind("    mount ", 0) != 0 && line != "    c:") {
            lines.push_back(line.substr(4));
        }
    }
    return lines;
}

TEST(ReadmeRecipeInDosbox, DeliversEveryByteOfTheStream) {
    const std::string missing = TypedDosbox::Missing();
    if (!missing.empty()) GTEST_SKIP() << "the recipe needs DOSBox on a virtual display: " << missing;
    const std::vector<std::string> autoexec = RecipeAutoexec(ReadFile(std::string(HAKOBU_SOURCE_DIR) + "/README.md"));
    ASSERT_FALSE(autoexec.empty()) << "README has no dos.conf with an [autoexec]";
    EXPECT_EQ(autoexec.back(), "exit");

    ScratchDir work;
    work.MakeDir("c");
    const std::string drive = work.Path() + "/c";
    for (const char* f : {"PHONE.QDK", "SCHEDULE.QDK"}) work.Write(std::string("c/") + f, ReadFile(SAMPLES + f));
    CopyDosProgram("HAKOBU", drive);
    CopyDosProgram("WAIT", drive);
    TypedDosbox dosbox(drive, work.Path() + "/got", autoexec);
    ASSERT_TRUE(dosbox.Ready()) << "DOSBox did not come up on the virtual display:\n" << dosbox.DosboxOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(PROMPT_SETTLE_MS));
    ASSERT_TRUE(dosbox.Key("Return"));
    EXPECT_EQ(dosbox.Ended(RUN_END_MS), 0) << "DOSBox did not end by itself";
    EXPECT_EQ(work.Read("got/stream-001.dat"), SampleStream("PHONE.QDK")) << dosbox.OrganiserErr();
    EXPECT_FALSE(std::filesystem::exists(work.Path() + "/got/stream-001-incomplete.dat"));
}

}  // namespace
