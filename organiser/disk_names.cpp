#include "organiser/disk_names.h"

#include <cstring>
#include <vector>

#include "emulator/host_files.h"

namespace {

constexpr size_t LONGEST_PART = 200;  // bytes of UTF-8: well inside every host's limit
constexpr char SAFE_CHARACTER = '_';
// Stream files begin so; an upload's first part never does.
constexpr const char* STREAM_PREFIX = "stream-";
// What some host refuses in a name (the separators are taken apart before).
constexpr const char* REFUSED_CHARACTERS = "<>:\"|?*";
constexpr char DRIVE_END = ':';

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }
// A Shift-JIS character of two bytes: a lead byte and a trail byte. A trail
// byte may be 5Ch, the backslash, but never '/' or ':'.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool IsSafeAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && std::strchr(REFUSED_CHARACTERS, c) == nullptr; }

// The name after its drive ("S1:"), when it has one before any separator.
size_t AfterDrive(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == DRIVE_END) return i + 1;
        if (IsSeparator(static_cast<unsigned char>(name[i]))) break;
    }
    return 0;
}

// The remote name's parts, decoded: a character that does not decode, or
// is unsafe, becomes the safe character.
std::vector<std::string> DecodedParts(const std::string& name) {
    std::vector<std::string> parts(1);
    for (size_t i = AfterDrive(name); i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsSeparator(c)) {
            parts.emplace_back();
        } else if (c < 0x80) {
            parts.back() += IsSafeAscii(c) ? static_cast<char>(c) : SAFE_CHARACTER;
        } else {
            const size_t width =
                IsLeadByte(c) && i + 1 < name.size() && IsTrailByte(static_cast<unsigned char>(name[i + 1])) ? 2 : 1;
            if (!AppendCp932AsUtf8(name.data() + i, width, parts.back())) parts.back() += SAFE_CHARACTER;
            i += width - 1;
        }
    }
    return parts;
}

// Cut to the longest part, at a character's start.
void Shorten(std::string& part) {
    if (part.size() <= LONGEST_PART) return;
    size_t end = LONGEST_PART;
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
    part.resize(end);
}

void MakeSafe(std::string& part) {
    for (size_t i = 0; i < part.size() && part[i] == '.'; ++i) part[i] = SAFE_CHARACTER;
    if (part.empty()) part.assign(1, SAFE_CHARACTER);
    Shorten(part);
}

}  // namespace

std::string DiskName(const std::string& remoteName) {
    std::vector<std::string> parts = DecodedParts(remoteName);
    if (parts.front().rfind(STREAM_PREFIX, 0) == 0) parts.front().insert(0, 1, SAFE_CHARACTER);
    std::string name;
    for (std::string& part : parts) {
        MakeSafe(part);
        name += (name.empty() ? "" : "/") + part;
    }
    return name;
}

std::string NameVariant(const std::string& part, unsigned n) {
    const size_t dot = part.rfind('.');
    const size_t at = dot == std::string::npos || dot == 0 ? part.size() : dot;
    return part.substr(0, at) + "~" + std::to_string(n) + part.substr(at);
}
