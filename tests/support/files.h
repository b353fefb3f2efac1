// Whole files read as bytes, for comparing what a run kept or printed.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The file's bytes exactly; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
