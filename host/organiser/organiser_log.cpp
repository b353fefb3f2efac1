#include "host/organiser/organiser_log.h"

#include <cstdio>

#include "host/console_encoding.h"

std::string ShownName(const std::string& remoteName) {
    SjisStreamDecoder decoder;
    std::string text = decoder.Decode(remoteName.data(), remoteName.size());
    text += decoder.Finish();
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}

std::string LogLine(const StoreRecord& r) {
    return r.kind + " " + ShownName(r.name) + ", " + std::to_string(r.bytes) + " bytes, " + r.result;
}
