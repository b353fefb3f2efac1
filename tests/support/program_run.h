// Runs the program entry in this process on an emulated PC/AT inside a
// scratch directory, with a scripted keyboard, and keeps its console bytes.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/sjis.h"
#include "transfer/program.h"

struct ProgramRun {
    std::string out;
    int exitCode = -1;
};

class ProgramHarness {
public:
    ProgramHarness() : fixture(MachineKind::At) {
        previousDir_ = getcwd(nullptr, 0);
        if (chdir(dir.Path().c_str()) != 0) throw std::runtime_error("chdir failed");
        fixture.machine.GetDos().onStdout = [this](const char* bytes, size_t length) { out_.append(bytes, length); };
    }
    ~ProgramHarness() {
        if (chdir(previousDir_) != 0) std::perror("chdir");
        free(previousDir_);
    }

    Keyboard& Keys() { return fixture.machine.GetKeyboard(); }

    // Runs with "HAKOBU" and args; the keys typed so far are its type-ahead,
    // and once they are used up (and without a key source) every wait gets ESC.
    ProgramRun Run(std::vector<std::string> args) {
        if (!Keys().HasSource()) Keys().EndInput();
        args.insert(args.begin(), "HAKOBU");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramRun run;
        out_.clear();
        try {
            run.exitCode = ProgramStart(static_cast<int>(args.size()), argv.data());
        } catch (const ProgramExit& exit) {
            run.exitCode = exit.code;
        }
        run.out = out_;
        return run;
    }

    ScratchDir dir;
    MachineFixture fixture;

private:
    char* previousDir_ = nullptr;
    std::string out_;
};
