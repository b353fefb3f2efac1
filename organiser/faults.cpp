#include "organiser/faults.h"

#include <cstdlib>
#include <vector>

namespace {

// Every part, empty ones included: "a,,b" is three parts and "a," two.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool ParseCount(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// Packets count from 1, and a CTS drop after no byte or for no time would
// do nothing: 0 there is refused rather than taken for a fault.
bool ParseNonZero(const std::string& text, uint32_t& value) { return ParseCount(text, value) && value != 0; }

bool ParseOne(const std::vector<std::string>& p, OrganiserFaults& f) {
    const std::string& name = p[0];
    uint32_t n = 0;
    uint32_t ms = 0;
    if (p.size() == 1) {
        if (name == "no-cts") return f.noCts = true;
        if (name == "cancel-upload") return f.cancelUpload = true;
        if (name == "repeat-reply") return f.repeatReply = true;
        return false;
    }
    if (name == "reply" && p.size() == 2 && (p[1] == "NG" || p[1] == "ER")) {
        f.replyStatus = p[1];
        return true;
    }
    if (name == "cts-drop") {
        if (p.size() != 3 || !ParseNonZero(p[1], n) || !ParseNonZero(p[2], ms)) return false;
        f.ctsDropAfter = n;
        f.ctsDropMs = ms;
        return true;
    }
    const bool numbersAPacket = name == "nak-once" || name == "nak-always" || name == "corrupt";
    if (p.size() != 2 || !(numbersAPacket ? ParseNonZero(p[1], n) : ParseCount(p[1], n))) return false;
    if (name == "stop-after") f.stopAfter = n;
    else if (name == "nak-once") f.nakOnce = n;
    else if (name == "nak-always") f.nakAlways = n;
    else if (name == "corrupt") f.corruptReply = n;
    else if (name == "silent-after") f.silentAfter = n;
    else return false;
    return true;
}

}  // namespace

const char* const ORGANISER_FAULTS_HELP =
    "organiser faults (FAULT; several may be joined with commas):\n"
    "  no-cts            never raise CTS\n"
    "  cts-drop:N:MS     drop CTS for MS milliseconds after N bytes\n"
    "  stop-after:N      stop taking bytes after N bytes\n"
    "  nak-once:N        answer packet N with NAK once\n"
    "  nak-always:N      answer packet N with NAK every time\n"
    "  corrupt:N         corrupt a byte of reply packet N\n"
    "  reply:NG|reply:ER answer with that status\n"
    "  cancel-upload     answer the upload with CAN\n"
    "  repeat-reply      send each reply packet twice (a repeated block)\n"
    "  silent-after:N    fall silent after N packets\n";

bool ParseOrganiserFaults(const std::string& text, OrganiserFaults& faults, std::string& error) {
    for (const std::string& item : Split(text, ',')) {
        if (!ParseOne(Split(item, ':'), faults)) {
            error = "unknown organiser fault '" + item + "'";
            return false;
        }
    }
    return true;
}
