#include "lines/capture_records.h"

namespace {

// Splits a line into at most MAX_FIELDS blank-separated fields; false when
// it has more.
constexpr size_t MAX_FIELDS = 5;

bool SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        if (at == line.size()) break;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
        if (fields.size() == MAX_FIELDS) return false;
        fields.push_back(line.substr(start, at - start));
    }
    return true;
}

bool ParseMicros(std::string_view text, int64_t& micros) {
    if (text.empty() || text.size() > 16) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > CAPTURE_MAX_MICROS) return false;
    micros = value;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseByte(std::string_view text, uint8_t& byte) {
    if (text.size() != 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) return false;
    byte = static_cast<uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    return true;
}

// "NAME=0" or "NAME=1".
bool ParseFlag(std::string_view text, std::string_view name, bool& flag) {
    if (text.size() != name.size() + 2 || text.substr(0, name.size()) != name || text[name.size()] != '=') return false;
    const char value = text[name.size() + 1];
    if (value != '0' && value != '1') return false;
    flag = value == '1';
    return true;
}

bool ParseRecord(const std::vector<std::string_view>& f, CaptureRecord& record) {
    if (f.size() < 2 || !ParseMicros(f[0], record.micros)) return false;
    if (f.size() == 2) {
        record.kind = CaptureKind::End;
        return f[1] == "END";
    }
    if (f.size() == 3 && (f[1] == ">" || f[1] == "<")) {
        record.kind = f[1] == ">" ? CaptureKind::ToFar : CaptureKind::FromFar;
        return ParseByte(f[2], record.byte);
    }
    if (f.size() == 4 && f[1] == "PC") {
        record.kind = CaptureKind::PcLines;
        return ParseFlag(f[2], "DTR", record.dtr) && ParseFlag(f[3], "RTS", record.rts);
    }
    if (f.size() == 5 && f[1] == "FAR") {
        record.kind = CaptureKind::FarLines;
        return ParseFlag(f[2], "CTS", record.cts) && ParseFlag(f[3], "DSR", record.dsr) &&
               ParseFlag(f[4], "DCD", record.dcd);
    }
    return false;
}

}  // namespace

CaptureRecords ParseCapture(std::string_view text) {
    CaptureRecords out;
    std::vector<std::string_view> fields;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        CaptureRecord record;
        if (!SplitFields(line, fields)) {
            fields.clear();
        } else if (fields.empty()) {
            continue;
        }
        if (ParseRecord(fields, record)) {
            out.records.push_back(record);
        } else {
            if (out.badLines == 0) out.firstBadLine = lineNumber;
            ++out.badLines;
        }
    }
    return out;
}
