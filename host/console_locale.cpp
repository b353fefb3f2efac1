// The console's encoding from the locale, on a POSIX host.
#include <langinfo.h>

#include "host/console_encoding.h"

ConsoleEncoding ResolveConsoleEncoding(ConsoleEncoding requested) {
    if (requested != ConsoleEncoding::Auto) return requested;
    return IsShiftJisCodeset(::nl_langinfo(CODESET)) ? ConsoleEncoding::Sjis : ConsoleEncoding::Utf8;
}
