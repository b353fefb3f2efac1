// Job control around a run's transfers: from a RET at a prompt to the
// program's next wait for a key, and to the end of the run, stops are held
// (host/stop_signals.h), so Ctrl-Z stops hakobu between transfers and never
// in one, where the far end would give the transfer up and take what came
// after the stop for a transfer of its own. A stop that could not wait
// (SIGSTOP from another program, SIGTTIN or SIGTTOU), longer than the far
// end is sure to wait, fails the transfer on a real line as a line gone
// does: ESC is pressed for the user and the run ends with exit status 3.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/dos.h"
#include "emulator/keyboard.h"
#include "emulator/virtual_clock.h"

class TransferHold : public DosWatcher, public KeySource {
public:
    // A stop this short is ridden out: the program's own time-out is 2 s.
    static constexpr Nanos STOP_TOLERANCE = NANOS_PER_SECOND;

    // inner: the keys; realLine: the far end keeps the wall clock's time.
    // next is told what this is told, when not nullptr.
    TransferHold(Dos& dos, KeySource& inner, bool realLine, DosWatcher* next);
    ~TransferHold() override;
    TransferHold(const TransferHold&) = delete;
    TransferHold& operator=(const TransferHold&) = delete;

    // The run is over, and what it sent on the wire: a Ctrl-Z held stops it now.
    void End();

    void Opened(uint16_t handle, const std::string& hostPath) override;
    void Closed(uint16_t handle) override;
    void KeyAwaited() override;
    void KeyWaited(uint8_t key) override;

    std::optional<uint8_t> Poll() override;
    std::optional<uint8_t> Wait() override { return inner_.Wait(); }
    bool Live() const override { return inner_.Live(); }

private:
    void Hold(bool hold);

    Dos& dos_;
    KeySource& inner_;
    bool realLine_;
    DosWatcher* next_;
    bool held_ = false;
    Nanos stoppedBefore_ = 0;
};
