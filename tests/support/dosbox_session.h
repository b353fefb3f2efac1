// A session in DOSBox against hakobu-organiser: the organiser listens on a
// loopback port first (DOSBox connects once, at start-up), DOSBox runs
// headless with COM1 wired to it, a folder mounted as C: and batch lines as
// its start-up, and every wait is bounded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_hakobu.h"

class BackgroundProcess;

struct DosboxSession {
    std::string drive;                  // the folder mounted as C:
    std::string organiserDir;           // where the organiser keeps what it receives
    std::vector<std::string> faults;    // --organiser-fault specs
    std::vector<std::string> commands;  // the batch lines, run from C:
    int timeoutSeconds = 60;
};

struct DosboxResult {
    HakobuRun dosbox;  // DOSBox's own output and status (128 + 9 when it was killed)
    std::string organiserErr;
    double seconds = 0;  // DOSBox's run, start to end
};

// DOSBox with a screen and a keyboard: a virtual X display (Xvfb, on a
// display number no other server holds), the organiser and DOSBox started as
// for a session, with keys typed by xdotool. It stays up for a table of
// cases; the test types commands and keys and waits on the files its batch
// lines leave.
class TypedDosbox {
public:
    // Why typed sessions cannot run here ("" when they can): Xvfb or
    // xdotool missing.
    static std::string Missing();

    // Starts everything; Ready() tells whether DOSBox came up at its prompt
    // (or ran into the autoexec's own lines, after C: is the current drive).
    TypedDosbox(const std::string& drive, const std::string& organiserDir,
                const std::vector<std::string>& autoexec = {});
    ~TypedDosbox();
    TypedDosbox(const TypedDosbox&) = delete;
    TypedDosbox& operator=(const TypedDosbox&) = delete;

    bool Ready() const { return ready_; }
    // Text typed as it is, and keys by their X names ("Return", "ctrl+c").
    bool Type(const std::string& text) const;
    bool Key(const std::string& keys) const;
    // The whole screen as an image file (import, from imagemagick); false
    // when that tool is missing or failed.
    bool Screenshot(const std::string& path) const;
    // The organiser's own cancel key (SIGUSR1 to hakobu-organiser), which
    // the program tells its user to press after an aborted transfer.
    void CancelAtTheOrganiser() const;
    // Types exit and waits for DOSBox to end: its exit status.
    int End();
    // Waits for DOSBox to end by itself: its exit status, -1 if it did not.
    int Ended(int timeoutMs);
    std::string OrganiserErr() const;
    // What DOSBox printed so far, for a failure's message.
    std::string DosboxOutput() const;

private:
    bool StartDisplay();
    bool Run(const std::string& tool, const std::vector<std::string>& args) const;

    std::string home_;
    std::string display_;
    bool ready_ = false;
    std::unique_ptr<BackgroundProcess> xvfb_;
    std::unique_ptr<BackgroundProcess> organiser_;
    std::unique_ptr<BackgroundProcess> dosbox_;
};

// Polls until ready() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);

// Copies build/dos/NAME.COM into the drive.
void CopyDosProgram(const std::string& name, const std::string& drive);

DosboxResult RunDosboxSession(const DosboxSession& session);

// Batch lines that run a command and leave its exit code for
// ErrorlevelOf: DOSBox opens a redirection's file before it tests the IF,
// so each level gets a file of its own.
// A table of cases names the files of each by a prefix of its own.
std::vector<std::string> RecordErrorlevel(const std::string& command, const std::string& prefix = "EL");
// The exit code the lines of RecordErrorlevel left in the drive.
int ErrorlevelOf(const std::string& drive, const std::string& prefix = "EL");
