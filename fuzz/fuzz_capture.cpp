// hakobu-capture's reader: any text given back as a capture file is read
// into records (what is not a record counted, never trusted) and reported
// as the protocol it shows, without a crash or a sanitizer report.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/capture/capture_report.h"
#include "lines/capture_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CaptureRecords read = ParseCapture(text);
    for (const CaptureRecord& record : read.records) {
        if (record.micros < 0 || record.micros > CAPTURE_MAX_MICROS) {
            std::fprintf(stderr, "a record's time %lld is out of range\n", static_cast<long long>(record.micros));
            std::abort();
        }
    }
    CaptureReport(text);
    return 0;
}
