#include "transfer/transfer_header.h"

#include <cstring>

#include "transfer/sjis_text.h"

namespace {
constexpr char LINE_FEED = '\n';
constexpr char FIELD_SEPARATOR = ',';
constexpr char TITLE_QUOTE = '"';
constexpr size_t LETTER_AT = SIGNATURE_LENGTH + 1;
constexpr size_t SECOND_SEPARATOR_AT = LETTER_AT + 1;
constexpr size_t OPENING_QUOTE_AT = SECOND_SEPARATOR_AT + 1;
constexpr size_t TITLE_AT = OPENING_QUOTE_AT + 1;
}  // namespace

bool ReadTransferLine(DosFile* file, std::string& line) {
    char buffer[LINE_BUFFER_SIZE];
    if (FileGets(buffer, sizeof buffer, file) == nullptr) return false;
    char* lineFeed = std::strchr(buffer, LINE_FEED);
    if (lineFeed != nullptr) *lineFeed = '\0';
    line.assign(buffer);
    return true;
}

// The title that starts at text: up to the closing quote or the end.
static void ReadTitle(const char* text, std::string& title) {
    const char* quote = std::strchr(text, TITLE_QUOTE);
    const size_t length = quote != nullptr ? static_cast<size_t>(quote - text) : std::strlen(text);
    title.assign(text, SjisFitLength(text, length, TITLE_AREA_SIZE - 1));
}

TransferHeader ParseTransferHeader(const std::string& line) {
    TransferHeader header;
    header.signature = std::strncmp(line.c_str(), TRANSFER_SIGNATURE, SIGNATURE_LENGTH) == 0;
    if (!header.signature || line.size() <= LETTER_AT || line[SIGNATURE_LENGTH] != FIELD_SEPARATOR) return header;
    header.hasLetter = true;
    header.letter = static_cast<uint8_t>(line[LETTER_AT]);
    if (line.size() > TITLE_AT && line[SECOND_SEPARATOR_AT] == FIELD_SEPARATOR && line[OPENING_QUOTE_AT] == TITLE_QUOTE)
        ReadTitle(line.c_str() + TITLE_AT, header.title);
    return header;
}
