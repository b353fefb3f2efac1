/*
 * Replaces control bytes with visible escapes, in UTF-8 or in Shift-JIS. Both walks look one byte
 * ahead, since a byte's meaning can depend on its neighbour: the UTF-8 one to find two-byte C1
 * controls, the Shift-JIS one to keep a character's two bytes together.
 */
#include "host/shown_text.h"

#include <cstdio>

#include "emulator/dos_names.h"

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char LINE_FEED = 0x0A;
// U+0080 to U+009F in UTF-8: C2h, then 80h to 9Fh.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;
// A Shift-JIS second byte is never below this.
constexpr unsigned char SJIS_TRAIL_FIRST = 0x40;

std::string Escape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// Line feed is the only control that can be kept; tab and carriage return are always escaped.
bool Control(unsigned char byte, bool keepLineFeeds) {
    return (byte < FIRST_PRINTABLE || byte == DELETE) && !(keepLineFeeds && byte == LINE_FEED);
}

}  // namespace

std::string EscapedControls(const std::string& text, bool keepLineFeeds) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == C1_LEAD && next >= C1_FIRST && next <= C1_LAST) {
            shown += Escape(byte) + Escape(next);
            ++i;
        } else if (Control(byte, keepLineFeeds)) {
            shown += Escape(byte);
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::string ShownSjis(const std::string& sjis) { return EscapedControls(SjisToUtf8(sjis)); }

std::string EscapedSjis(const std::string& sjis, bool keepLineFeeds) {
    std::string shown;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto byte = static_cast<unsigned char>(sjis[i]);
        const auto next = i + 1 < sjis.size() ? static_cast<unsigned char>(sjis[i + 1]) : 0;
        // A lead byte followed by a line feed is no pair: it is copied alone, and the line feed is
        // judged in the next round.
        if (IsSjisLeadByte(byte) && next >= SJIS_TRAIL_FIRST && next != DELETE) {
            shown += sjis.substr(i++, 2);
        } else {
            shown += Control(byte, keepLineFeeds) ? Escape(byte) : std::string(1, sjis[i]);
        }
    }
    return shown;
}

std::string Quoted(const std::string& utf8) { return "'" + EscapedControls(utf8) + "'"; }
