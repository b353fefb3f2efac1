// Text from a file or a peer, made safe to print on a terminal: every
// control byte (C0, DEL, and C1 in UTF-8) shows as \xNN, so a name or a title
// can never drive the terminal. The program's own console bytes are not
// passed through here: they are the transfer's own display.
#pragma once

#include <string>

// UTF-8 (or ASCII) text with its control bytes escaped; line feeds kept
// when keepLineFeeds.
std::string EscapedControls(const std::string& text, bool keepLineFeeds = false);
// Shift-JIS text as UTF-8, its control bytes escaped.
std::string ShownSjis(const std::string& sjis);
// Shift-JIS text kept as Shift-JIS, its control bytes escaped (a Shift-JIS
// character's second byte is never one).
std::string EscapedSjis(const std::string& sjis, bool keepLineFeeds = false);
// A name as a person can see it, blanks and empty names included: quoted.
std::string Quoted(const std::string& utf8);
