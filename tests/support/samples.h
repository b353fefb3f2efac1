// The sample transfer files as the tests read them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#ifndef HAKOBU_SOURCE_DIR
#define HAKOBU_SOURCE_DIR "."
#endif

inline const std::string SAMPLES = std::string(HAKOBU_SOURCE_DIR) + "/samples/";

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A sample's stream as the organiser keeps it: what follows the header
// line, then 1Ah.
inline std::string SampleStream(const std::string& sample) {
    const std::string text = ReadFile(SAMPLES + sample);
    return text.substr(text.find('\n') + 1) + "\x1A";
}
