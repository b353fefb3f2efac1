// A capture of COM1's cable (lines/capture.h) read as a person reads the
// protocol: the modem lines and how long CTS stayed off, a data stream as
// byte counts between pauses, packets with their block number, length and
// checksum, the handshakes, commands and replies by name, quiet spells
// longer than a character time, and a last line that says how the run
// ended ("diagnosis: ...").
#pragma once

#include <string>
#include <string_view>

// Any text is accepted; lines that are not capture records are counted,
// skipped and reported. The report grows with the input by a bounded
// factor, and the time it takes is linear in the input.
std::string CaptureReport(std::string_view captureText);
