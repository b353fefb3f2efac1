#include "emulator/dos_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "emulator/host_files.h"

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

bool Exists(const std::string& path) {
    std::error_code failure;
    return std::filesystem::exists(Utf8Path(path), failure);
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

// The entry of dir whose name equals name, ignoring ASCII case; of several
// such entries the first in byte order, so that the choice never depends on
// the order in which the directory lists them.
std::optional<std::string> CaseBlindEntry(const std::string& dir, const std::string& name) {
    std::error_code failure;
    std::filesystem::directory_iterator entries(Utf8Path(dir.empty() ? "." : dir), failure);
    if (failure) return std::nullopt;
    std::optional<std::string> found;
    for (const auto& entry : entries) {
        const std::string entryName = Utf8Name(entry.path().filename());
        if (SameIgnoringAsciiCase(entryName, name) && (!found || *found > entryName)) found = entryName;
    }
    return found;
}

}  // namespace

bool IsSjisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

namespace {

bool IsSjisTrailByte(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

}  // namespace

// A lead byte without a valid second byte shows as U+FFFD on its own, and
// the byte after it is decoded afresh (a line feed after it is kept).
std::string SjisToUtf8(const std::string& sjis) {
    std::string out;
    for (size_t i = 0; i < sjis.size();) {
        const unsigned char b = static_cast<unsigned char>(sjis[i]);
        const bool pair =
            IsSjisLeadByte(b) && i + 1 < sjis.size() && IsSjisTrailByte(static_cast<unsigned char>(sjis[i + 1]));
        const size_t width = pair ? 2 : 1;
        if (b < 0x80) out += static_cast<char>(b);
        else if (!AppendCp932AsUtf8(sjis.data() + i, width, out)) out += REPLACEMENT;
        i += width;
    }
    return out;
}

std::optional<std::string> Utf8ToSjis(const std::string& utf8) {
    std::string out;
    if (!Utf8ToCp932(utf8, out)) return std::nullopt;
    return out;
}

std::optional<std::string> HostPathForDosName(const std::string& dosName) {
    std::vector<std::string> parts;
    std::string current;
    bool absolute = false;
    for (size_t i = 0; i < dosName.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(dosName[i]);
        if (IsSjisLeadByte(b) && i + 1 < dosName.size()) {
            current += dosName.substr(i, 2);
            ++i;
        } else if (b == '\\' || b == '/') {
            if (i == 0) absolute = true;
            parts.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(b);
        }
    }
    parts.push_back(current);
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() && i + 1 < parts.size()) continue;
        const std::string name = SjisToUtf8(parts[i]);
        std::string candidate = path + name;
        if (!Exists(candidate) && !name.empty() && name != "." && name != "..") {
            if (const auto match = CaseBlindEntry(path, name)) candidate = path + *match;
        }
        path = candidate;
        if (i + 1 < parts.size()) path += "/";
    }
    return path;
}
