// hakobu-organiser run in the background at the far end of a real line, on
// a scratch folder holding the samples: what it keeps of a run that sends
// PHONE and GAMES (a data file and an add-in whose files hold FFh bytes)
// is checked byte for byte, and its log line by line.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"

inline const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY) + "-organiser";
inline constexpr int START_MS = 5000;

class OrganiserRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"PHONE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"})
            work.Write(f, ReadFile(SAMPLES + f));
    }

    // Starts the organiser on a line and returns what hakobu's --line takes.
    std::string StartOrganiser(const std::string& line, int count = 2, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--line=" + line, "--dir=" + work.Path() + "/got",
                                      "--count=" + std::to_string(count)};
        args.insert(args.end(), more.begin(), more.end());
        organiser =
            std::make_unique<BackgroundProcess>(ORGANISER_BINARY, args, work.Path(), work.Path() + "/organiser.err");
        return organiser->ReadLine(START_MS);
    }

    void ExpectCopiesKept() {
        EXPECT_EQ(organiser->Wait(START_MS), 0) << organiser->Err();
        EXPECT_EQ(work.Read("got/stream-001.dat"), SampleStream("PHONE.QDK"));
        EXPECT_EQ(work.Read("got/PUZZLE.ADD"), ReadFile(SAMPLES + "PUZZLE.ADD"));
        EXPECT_EQ(work.Read("got/QUIZ.ADD"), ReadFile(SAMPLES + "QUIZ.ADD"));
        // One log line for each thing kept, in the order it came (GAMES is sent first).
        const auto size = [this](const std::string& name) { return std::to_string(work.Read(name).size()); };
        const std::string puzzle = size("got/PUZZLE.ADD"), quiz = size("got/QUIZ.ADD");
        const std::string log[] = {
            "file S1:PUZZLE.ADD, " + puzzle + " bytes, kept as PUZZLE.ADD",
            "file S1:QUIZ.ADD, " + quiz + " bytes, kept as QUIZ.ADD",
            "add-in CLE, " + std::to_string(std::stoul(puzzle) + std::stoul(quiz)) + " bytes, ended, 2 file(s)",
            "stream stream-001.dat, " + size("got/stream-001.dat") + " bytes, kept",
        };
        const std::string err = organiser->Err();
        size_t at = 0;
        for (const std::string& line : log) {
            at = err.find("hakobu-organiser: " + line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << err;
        }
    }

    // Whether the organiser's log comes to hold text within START_MS.
    bool OrganiserSays(const std::string& text) const {
        for (int waited = 0; waited < START_MS; waited += 10) {
            if (organiser->Err().find(text) != std::string::npos) return true;
            ::usleep(10000);
        }
        return false;
    }

    ScratchDir work;
    std::unique_ptr<BackgroundProcess> organiser;
};
