// The console's encoding on Windows: Shift-JIS when the console's output
// code page is 932 (a Japanese Windows), UTF-8 otherwise, which the front
// sets as the console's code page for the run.
#include <windows.h>

#include "host/console_encoding.h"

namespace {

constexpr UINT CODE_PAGE_SJIS = 932;

}  // namespace

ConsoleEncoding ResolveConsoleEncoding(ConsoleEncoding requested) {
    if (requested != ConsoleEncoding::Auto) return requested;
    return ::GetConsoleOutputCP() == CODE_PAGE_SJIS ? ConsoleEncoding::Sjis : ConsoleEncoding::Utf8;
}
