// --give-up: when no key can come (--yes, or stdin that is not a terminal),
// nothing may wait for ever. Once the line has been quiet for the limit while
// the program polls for ESC (waiting for an answer, for CTS), the host
// presses ESC for the user and says so; the program then ends its transfer as
// after a real ESC. The quiet time counts on the machine's clock, so a silent
// organiser is given up in virtual time, at once.
#pragma once

#include <functional>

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
