#include "host/console_encoding.h"

#include <cctype>

#include "emulator/dos_names.h"

bool IsShiftJisCodeset(const char* codeset) {
    if (codeset == nullptr) return false;
    std::string name;
    for (const char* c = codeset; *c != '\0'; ++c) {
        if (*c != '-' && *c != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    for (const char* known : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "SHIFTJISX0213", "PCK"}) {
        if (name == known) return true;
    }
    return false;
}

std::string SjisStreamDecoder::Decode(const char* bytes, size_t length) {
    pending_.append(bytes, length);
    size_t complete = 0;
    while (complete < pending_.size()) {
        const bool lead = IsSjisLeadByte(static_cast<unsigned char>(pending_[complete]));
        if (lead && complete + 1 == pending_.size()) break;
        complete += lead ? 2 : 1;
    }
    const std::string out = SjisToUtf8(pending_.substr(0, complete));
    pending_.erase(0, complete);
    return out;
}

std::string SjisStreamDecoder::Finish() {
    const std::string out = SjisToUtf8(pending_);
    pending_.clear();
    return out;
}
