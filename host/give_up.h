// --give-up: when no key can come (--yes, or stdin that is not a terminal),
// nothing may wait for ever. Once the line has been quiet for the limit while
// the program polls for ESC (waiting for an answer, for CTS), the host
// presses ESC for the user and says so; the program then ends its transfer as
// after a real ESC. The quiet time counts on the machine's clock, so a silent
// organiser is given up in virtual time, at once.
#pragma once

#include <functional>
#include <utility>

#include "emulator/keyboard.h"
#include "emulator/virtual_clock.h"
#include "host/line_watch.h"

class GiveUpKeySource : public KeySource {
public:
    // inner, the clock and the watch outlive this; announce says it on stderr.
    GiveUpKeySource(KeySource& inner, const Clock& clock, const LineWatch& line, Nanos limit,
                    std::function<void()> announce);

    std::optional<uint8_t> Poll() override;
    std::optional<uint8_t> Wait() override;
    // In real time a prompt then waits through Poll, and is given up there.
    bool Live() const override { return inner_.Live(); }

private:
    KeySource& inner_;
    const Clock& clock_;
    const LineWatch& line_;
    Nanos limit_;
    std::function<void()> announce_;
    // A key the program took, or an ESC pressed for it, starts the quiet
    // time afresh, as does anything on the line.
    Nanos lastKey_;
};

// A line that is gone (no byte can cross it again) ends the run's transfer
// at once: once Gone is called, the next look at the keys gets ESC.
// Pressed says whether the program took it.
class LineGoneKeySource : public KeySource {
public:
    explicit LineGoneKeySource(KeySource& inner) : inner_(inner) {}

    void Gone() { pending_ = true; }
    std::optional<uint8_t> Poll() override { return Press() ? Keyboard::ESC : inner_.Poll(); }
    std::optional<uint8_t> Wait() override { return Press() ? Keyboard::ESC : inner_.Wait(); }
    bool Live() const override { return inner_.Live(); }
    bool Pressed() const { return pressed_; }

private:
    bool Press() {
        pressed_ = pressed_ || pending_;
        return std::exchange(pending_, false);
    }

    KeySource& inner_;
    bool pending_ = false;
    bool pressed_ = false;
};
