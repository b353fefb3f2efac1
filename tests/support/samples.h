// The sample transfer files as the tests read them.
#pragma once

#include <string>

#include "tests/support/files.h"
#include "tests/support/run_hakobu.h"

#ifndef HAKOBU_SOURCE_DIR
#define HAKOBU_SOURCE_DIR "."
#endif

inline const std::string SAMPLES = std::string(HAKOBU_SOURCE_DIR) + "/samples/";

// A transfer file's stream as the organiser keeps it: what follows the
// header line, then 1Ah.
inline std::string StreamOf(const std::string& transferFile) {
    return transferFile.substr(transferFile.find('\n') + 1) + "\x1A";
}

inline std::string SampleStream(const std::string& sample) { return StreamOf(ReadFile(SAMPLES + sample)); }

// Two transfers long enough to be cut off in the middle: BIG, a data file
// of 8,000 bytes, and BIN, an add-in uploading BIGBIN of 8,000 bytes.
inline void WriteBigTransfers(const ScratchDir& dir) {
    std::string big = "QDK,T,\"big\"\r\n";
    big.append(8000, 'x');
    dir.Write("BIG.QDK", big);
    dir.Write("BIN.QDK", "QDK,P,\"bin\"\r\nSHOW.TXT\r\nBIGBIN\r\n");
    dir.Write("SHOW.TXT", "big\r\n");
    dir.Write("BIGBIN", std::string(8000, 'y'));
}
