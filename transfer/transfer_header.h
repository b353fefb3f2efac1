// Transfer files: a Shift-JIS header line "QDK,<letter>,\"<title>\"", then
// organiser data (eight categories) or, for an add-in, the display file's
// name and the names of the files to upload, one per line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr const char* TRANSFER_SIGNATURE = "QDK";
constexpr size_t SIGNATURE_LENGTH = 3;
constexpr size_t LINE_BUFFER_SIZE = 256;
constexpr size_t TITLE_AREA_SIZE = 128;
constexpr const char* UNKNOWN_TITLE = "タイトル不明";

// One text line of at most LINE_BUFFER_SIZE - 1 bytes, its line feed
// removed; false at the end of the file.
bool ReadTransferLine(DosFile* file, std::string& line);

struct TransferHeader {
    bool signature = false;  // the first three bytes are "QDK"
    bool hasLetter = false;  // ",<letter>" follows them
    uint8_t letter = 0;
    std::string title;  // empty when none could be read
};

// Parses a header line as ",%c,\"%[^\"]\"" from its fourth byte; the title
// is cut to fit the title area without splitting a double-byte character.
TransferHeader ParseTransferHeader(const std::string& line);
