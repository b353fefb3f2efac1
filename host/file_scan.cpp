#include "host/file_scan.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t TITLE_QUOTE = '"';
constexpr size_t PIECE = 4096;
// A header line is kept to this many bytes; the program reads at most 255.
constexpr size_t HEADER_LIMIT = 4096;

size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

// Follows one file's bytes in order.
class Scanner {
public:
    explicit Scanner(std::string (*title)(const std::string&)) : title_(title) {}

    void Feed(const char* bytes, size_t length) {
        scan_.size += length;
        whole_.Feed(bytes, length);
        for (size_t i = 0; i < length; ++i) Byte(static_cast<uint8_t>(bytes[i]), bytes + i);
    }
    FileScan Finish() {
        if (!headerDone_) {
            const std::string written = title_(scan_.header);
            text_.Feed(written.data(), written.size());
        }
        scan_.textLooksUtf8 = text_.LooksUtf8();
        scan_.wholeLooksUtf8 = whole_.LooksUtf8();
        return scan_;
    }

private:
    void Byte(uint8_t byte, const char* at) {
        if (!headerDone_) {
            if (scan_.header.size() < HEADER_LIMIT) scan_.header += static_cast<char>(byte);
            else TitleBeyond(byte);
            if (byte != LINE_FEED) {
                if (byte != CARRIAGE_RETURN) ++scan_.headerLength;
                return;
            }
            headerDone_ = true;
            const std::string written = title_(scan_.header);
            text_.Feed(written.data(), written.size());
            previous_ = byte;
            return;
        }
        text_.Feed(at, 1);
        if (byte == LINE_FEED && previous_ != CARRIAGE_RETURN) ++scan_.lfAloneAfterHeader;
        previous_ = byte;
    }

    // Past the header's kept part, a title that runs on is counted up to
    // its closing quote or the line's end.
    void TitleBeyond(uint8_t byte) {
        titleEnded_ = titleEnded_ || byte == TITLE_QUOTE || byte == CARRIAGE_RETURN || byte == LINE_FEED;
        if (!titleEnded_) ++scan_.titleBeyondHeader;
    }

    std::string (*title_)(const std::string&);
    FileScan scan_;
    bool titleEnded_ = false;
    Utf8Scan text_;
    Utf8Scan whole_;
    bool headerDone_ = false;
    uint8_t previous_ = 0;
};

}  // namespace

void Utf8Scan::Feed(const char* bytes, size_t length) {
    for (size_t i = 0; i < length && valid_; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (pending_ > 0) {
            valid_ = (byte & 0xC0) == 0x80;
            --pending_;
            continue;
        }
        const size_t sequence = SequenceLength(byte);
        valid_ = sequence != 0;
        beyondAscii_ = beyondAscii_ || sequence > 1;
        pending_ = sequence > 0 ? sequence - 1 : 0;
    }
}

FileScan ScanFile(const std::string& dosName, std::string (*title)(const std::string& header)) {
    Scanner scanner(title);
    DosFile* file = FileOpen(dosName.c_str(), FileMode::Binary);
    if (file == nullptr) return scanner.Finish();
    char buffer[PIECE];
    for (size_t n; (n = FileRead(file, buffer, sizeof buffer)) > 0;) scanner.Feed(buffer, n);
    FileClose(file);
    return scanner.Finish();
}
