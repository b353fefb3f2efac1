// What --check learns of a file by reading it through the program's own
// file access in pieces, never the whole file at once: its size, its first
// line, whether its text is UTF-8 rather than Shift-JIS, and its lines ended
// by LF alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Valid UTF-8 with at least one character beyond ASCII, fed in pieces:
// Shift-JIS text almost never is, so such text was written as UTF-8.
class Utf8Scan {
public:
    void Feed(const char* bytes, size_t length);
    bool LooksUtf8() const { return valid_ && pending_ == 0 && beyondAscii_; }

private:
    bool valid_ = true;
    bool beyondAscii_ = false;
    size_t pending_ = 0;  // continuation bytes still due
};

struct FileScan {
    uint64_t size = 0;
    std::string header;  // the first line, up to its LF
    // The first line's bytes as the program reads them: CRs dropped, no LF.
    uint64_t headerLength = 0;
    // Bytes of a title that runs on past the part of the header kept.
    uint64_t titleBeyondHeader = 0;
    // Over the header's title as written and the bytes after the header line.
    bool textLooksUtf8 = false;
    bool wholeLooksUtf8 = false;
    // Lines after the header line ended by LF alone.
    size_t lfAloneAfterHeader = 0;
};

// title: what the header line's title is, as written. Nothing for a file
// that cannot be opened.
FileScan ScanFile(const std::string& dosName, std::string (*title)(const std::string& header));
