// The sample transfer files as the tests read them.
#pragma once

#include <string>

#include "tests/support/files.h"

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
