// The program's console bytes (Shift-JIS) as the host's terminal shows them.
#pragma once

#include <string>

#include "host/options.h"

// The encoding that --encoding=auto stands for under the current locale
// (setlocale must have run): the program's Shift-JIS bytes as they are when
// the locale's codeset is a Shift-JIS one, else UTF-8 (also under the C
// locale, so a terminal without a locale set shows no mojibake). On Windows
// the console's output code page stands for the locale: 932 is Shift-JIS.
ConsoleEncoding ResolveConsoleEncoding(ConsoleEncoding requested);
// Whether a codeset name (as nl_langinfo gives it) is Shift-JIS or a variant.
bool IsShiftJisCodeset(const char* codeset);

// Converts a stream of Shift-JIS writes to UTF-8. A double-byte character
// split across two writes is held back until its second byte comes;
// bytes that do not decode become U+FFFD.
class SjisStreamDecoder {
public:
    std::string Decode(const char* bytes, size_t length);
    // What is left at the end (a lone lead byte shows as U+FFFD).
    std::string Finish();

private:
    std::string pending_;
};
