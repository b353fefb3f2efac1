/*
 * Formats a store record as one log line, its name converted and escaped by ShownSjis.
 */
#include "host/organiser_log.h"

#include "host/shown_text.h"

std::string ShownName(const std::string& remoteName) { return ShownSjis(remoteName); }

std::string LogLine(const StoreRecord& r) {
    return r.kind + " " + ShownName(r.name) + ", " + std::to_string(r.bytes) + " bytes, " + r.result;
}
