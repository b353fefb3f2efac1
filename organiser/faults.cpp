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

// The faults that take numbers, and the form each takes.
constexpr const char* NUMBERED[][2] = {
    {"cts-drop", "cts-drop:N:MS"},  {"stop-after", "stop-after:N"}, {"nak-once", "nak-once:N"},
    {"nak-always", "nak-always:N"}, {"corrupt", "corrupt:N"},       {"silent-after", "silent-after:N"},
    {"cancel-key", "cancel-key:N"},
};

const char* FormOf(const std::string& name) {
    for (const auto& [known, form] : NUMBERED) {
        if (name == known) return form;
    }
    return nullptr;
}

bool SetNumbered(const std::vector<std::string>& p, OrganiserFaults& f) {
    uint32_t n = 0;
    uint32_t ms = 0;
    const std::string& name = p[0];
    if (name == "cts-drop") {
        if (p.size() != 3 || !ParseCount(p[1], n) || !ParseCount(p[2], ms)) return false;
        f.ctsDropAfter = n;
        f.ctsDropMs = ms;
        return true;
    }
    if (p.size() != 2 || !ParseCount(p[1], n)) return false;
    if (name == "stop-after") f.stopAfter = n;
    else if (name == "nak-once") f.nakOnce = n;
    else if (name == "nak-always") f.nakAlways = n;
    else if (name == "corrupt") f.corruptReply = n;
    else if (name == "cancel-key") f.cancelAfter = n;
    else f.silentAfter = n;
    return true;
}

// Packets count from 1, and a CTS drop after no byte or for no time would
// do nothing: such a fault is refused, and said to do nothing.
std::string NothingDone(const std::vector<std::string>& p) {
    const auto zero = [](const std::string& count) { return std::strtoul(count.c_str(), nullptr, 10) == 0; };
    const std::string& name = p[0];
    if (name == "cts-drop" && (zero(p[1]) || zero(p[2])))
        return " would do nothing: CTS drops after N bytes (from 1) for MS milliseconds (from 1)";
    const bool numbersAPacket = name == "nak-once" || name == "nak-always" || name == "corrupt";
    if (numbersAPacket && zero(p[1])) return " would do nothing: packets count from 1";
    if (name == "cancel-key" && zero(p[1])) return " would do nothing: the key is pressed after N bytes (from 1)";
    return "";
}

bool SetFlag(const std::string& name, OrganiserFaults& f) {
    if (name == "no-cts") f.noCts = true;
    else if (name == "cancel-upload") f.cancelUpload = true;
    else if (name == "repeat-reply") f.repeatReply = true;
    else return false;
    return true;
}

// What is wrong with one fault, or nothing when it is taken.
std::string ParseOne(const std::string& item, OrganiserFaults& f) {
    const std::vector<std::string> p = Split(item, ':');
    const std::string& name = p[0];
    if (p.size() == 1 && SetFlag(name, f)) return "";
    if (name == "reply") {
        if (p.size() != 2 || (p[1] != "NG" && p[1] != "ER"))
            return "organiser fault '" + item + "' takes the form reply:NG or reply:ER";
        f.replyStatus = p[1];
        return "";
    }
    const char* form = FormOf(name);
    if (form == nullptr) return "unknown organiser fault '" + item + "'";
    OrganiserFaults taken = f;
    if (!SetNumbered(p, taken)) return "organiser fault '" + item + "' takes the form " + form;
    if (const std::string nothing = NothingDone(p); !nothing.empty()) return "organiser fault '" + item + "'" + nothing;
    f = taken;
    return "";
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
    "  silent-after:N    fall silent after N packets\n"
    "  cancel-key:N      press the organiser's cancel key after N bytes\n";

bool ParseOrganiserFaults(const std::string& text, OrganiserFaults& faults, std::string& error) {
    for (const std::string& item : Split(text, ',')) {
        error = ParseOne(item, faults);
        if (!error.empty()) return false;
    }
    return true;
}
