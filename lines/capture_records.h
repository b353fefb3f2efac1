// Reading a capture file (lines/capture.h) back into records. Any text is
// accepted: a line that is not a record is counted and skipped, never
// trusted, so a damaged or hostile file cannot make the reader misbehave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class CaptureKind : uint8_t { ToFar, FromFar, PcLines, FarLines, End };

struct CaptureRecord {
    int64_t micros = 0;
    CaptureKind kind = CaptureKind::ToFar;
    uint8_t byte = 0;  // ToFar, FromFar
    // PcLines: dtr and rts; FarLines: cts, dsr and dcd.
    bool dtr = false;
    bool rts = false;
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
};

struct CaptureRecords {
    std::vector<CaptureRecord> records;
    size_t badLines = 0;
    size_t firstBadLine = 0;  // 1-based; 0 when every line was a record
};

// The largest time a record may carry (about 31 years): differences of two
// times can then never overflow.
constexpr int64_t CAPTURE_MAX_MICROS = int64_t{1} << 50;

CaptureRecords ParseCapture(std::string_view text);
