// The console on Windows in the mode the DOS keyboard needs: every key at
// once as an input event, nothing echoed, Ctrl-C and Ctrl-Break still to
// the control handler (which ends the run cleanly). The mode is put back
// when this ends, and by the control handler when a second Ctrl-C forces
// the exit.
#pragma once

class RawTerminal {
public:
    // Does nothing when fd is not the console's input.
    explicit RawTerminal(int fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool Active() const { return active_; }
    void Restore();

private:
    void* input_ = nullptr;
    bool active_ = false;
    unsigned long saved_ = 0;
};

// The console input handle behind a standard stream number, or nullptr when
// that stream is not the console.
void* ConsoleInputOf(int fd);
// Puts the console mode back from the control handler, if a RawTerminal is
// active.
void RestoreConsoleInEmergency();
