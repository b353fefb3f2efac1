// A session in DOSBox against hakobu-organiser: the organiser listens on a
// loopback port first (DOSBox connects once, at start-up), DOSBox runs
// headless with COM1 wired to it, a folder mounted as C: and batch lines as
// its start-up, and every wait is bounded.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_hakobu.h"

struct DosboxSession {
    std::string drive;                  // the folder mounted as C:
    std::string organiserDir;           // where the organiser keeps what it receives
    std::vector<std::string> faults;    // --organiser-fault specs
    std::vector<std::string> commands;  // the batch lines, run from C:
    int timeoutSeconds = 60;
};

struct DosboxResult {
    HakobuRun dosbox;        // DOSBox's own output and status (128 + 9 when it was killed)
    std::string organiserErr;
    double seconds = 0;      // DOSBox's run, start to end
};

// Copies build/dos/NAME.COM into the drive.
void CopyDosProgram(const std::string& name, const std::string& drive);

DosboxResult RunDosboxSession(const DosboxSession& session);

// Batch lines that run a command and leave its exit code for
// ErrorlevelOf: DOSBox opens a redirection's file before it tests the IF,
// so each level gets a file of its own.
std::vector<std::string> RecordErrorlevel(const std::string& command);
// The exit code the lines of RecordErrorlevel left in the drive.
int ErrorlevelOf(const std::string& drive);
