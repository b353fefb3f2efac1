#include "host/host_console.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t TAB_WIDTH = 8;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char FIRST_PRINTABLE = 0x20;

size_t Advance(size_t column, unsigned char byte) {
    switch (byte) {
        case '\n':
        case '\r': return 0;
        case '\b': return column > 0 ? column - 1 : 0;
        case '\t': return (column / TAB_WIDTH + 1) * TAB_WIDTH;
        default: return byte >= FIRST_PRINTABLE && byte != DELETE ? column + 1 : column;
    }
}

std::string Csi(size_t n, char final) { return "\x1b[" + std::to_string(n) + final; }

}  // namespace

namespace {

size_t CharacterLength(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

size_t CellsOf(const std::string& text) {
    size_t cells = 0;
    for (size_t at = 0; at < text.size(); at += CharacterLength(static_cast<unsigned char>(text[at]))) {
        cells += static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2;
    }
    return cells;
}

std::string FitCells(const std::string& text, size_t cells) {
    size_t used = 0, end = 0;
    while (end < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[end]);
        const size_t width = lead < 0x80 ? 1 : 2;
        if (used + width > cells) break;
        used += width;
        end += CharacterLength(lead);
    }
    return text.substr(0, end);
}

void HostMessage(const std::string& text) { WriteAll(STDERR_FILENO, "hakobu: " + text + "\n"); }

std::string IncompleteWrite(const std::string& what, int error) {
    return "cannot write " + what + ": " + std::strerror(error) + "; it is incomplete";
}

HostConsole::HostConsole(bool utf8)
    : utf8_(utf8),
      shared_(SameStream(STDOUT_FILENO, STDERR_FILENO)),
      sharedTerminal_(shared_ && IsTerminal(STDERR_FILENO)) {}

// Printable bytes that leave the cursor short of its row's end: the status
// line on the row below is not touched by them.
bool HostConsole::StaysOnRow(const char* bytes, size_t length) const {
    const size_t width = TerminalColumns(STDERR_FILENO);
    const std::optional<size_t> column = CursorColumn(width);
    if (!column || *column + length >= width) return false;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < FIRST_PRINTABLE || byte == DELETE) return false;
    }
    return true;
}

void HostConsole::Program(const char* bytes, size_t length) {
    if (length == 0) return;
    // The status line steps aside for the program's bytes and comes back
    // at once below where they ended, unless they cannot reach it: on
    // another screen, or on the cursor's row.
    const bool untouched = !shared_ || (statusShown_ && StaysOnRow(bytes, length));
    if (!untouched) HideStatus();
    midLine_ = bytes[length - 1] != '\n';
    for (size_t i = 0; i < length; ++i) column_ = Advance(column_, static_cast<unsigned char>(bytes[i]));
    ToStdout(utf8_ ? decoder_.Decode(bytes, length) : std::string(bytes, length));
    if (untouched && statusShown_ && sharedTerminal_) statusColumn_ = column_ % TerminalColumns(STDERR_FILENO);
    if (!untouched) DrawStatus();
}

void HostConsole::Finish() {
    if (utf8_) ToStdout(decoder_.Finish());
}

void HostConsole::ToStdout(const std::string& bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes) && stdoutError_ == 0) stdoutError_ = errno;
}

std::optional<size_t> HostConsole::CursorColumn(size_t width) const {
    if (column_ > 0 && column_ % width == 0) return std::nullopt;
    return column_ % width;
}

// From the status row back up to the program's cursor.
std::string HostConsole::BackToProgram() const { return Csi(1, 'A') + Csi(statusColumn_ + 1, 'G'); }

void HostConsole::ShowStatus(const std::string& text) {
    HideStatus();
    status_ = text;
    statusWanted_ = true;
    DrawStatus();
}

// A status line that cannot be drawn now (the program's cursor waiting to
// wrap) is drawn after the program's next bytes.
void HostConsole::DrawStatus() {
    if (!statusWanted_) return;
    const size_t width = TerminalColumns(STDERR_FILENO);
    const std::string shown = FitCells(status_, StatusWidth());
    if (!sharedTerminal_) {
        WriteAll(STDERR_FILENO, "\r\x1b[K" + shown);
    } else {
        const std::optional<size_t> column = CursorColumn(width);
        if (!column) return;
        statusColumn_ = *column;
        // A line feed makes the row below (scrolling at the bottom), then back up.
        WriteAll(STDERR_FILENO, "\n\r\x1b[K" + shown + BackToProgram());
    }
    statusShown_ = true;
}

size_t HostConsole::StatusWidth() const { return TerminalColumns(STDERR_FILENO) - 1; }

void HostConsole::ClearStatus() {
    statusWanted_ = false;
    HideStatus();
}

void HostConsole::HideStatus() {
    if (!statusShown_) return;
    statusShown_ = false;
    WriteAll(STDERR_FILENO, sharedTerminal_ ? Csi(1, 'B') + "\r\x1b[K" + BackToProgram() : "\r\x1b[K");
}

// On a shared screen the program's cursor is then at the start of the row
// below the message.
void HostConsole::Message(const std::string& text) {
    HideStatus();
    if (shared_ && midLine_) WriteAll(STDERR_FILENO, "\n");
    midLine_ = false;
    if (shared_) column_ = 0;
    HostMessage(text);
    DrawStatus();
}
