#include "emulator/host_files.h"

#include <iconv.h>

#include <vector>

namespace {

bool Opened(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Opened once: the console's decoder calls for every character it shows.
iconv_t DecoderFromCp932() {
    static const iconv_t cd = iconv_open("UTF-8", "CP932");
    return cd;
}

}  // namespace

std::filesystem::path Utf8Path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string Utf8Name(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenHostFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool AppendCp932AsUtf8(const char* bytes, size_t width, std::string& out) {
    const iconv_t cd = DecoderFromCp932();
    if (!Opened(cd)) return false;
    char buffer[8];
    char* src = const_cast<char*>(bytes);
    size_t srcLeft = width;
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
    out.append(buffer, sizeof buffer - dstLeft);
    return true;
}

bool Cp932ConverterPresent() {
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    if (!Opened(cd)) return false;
    iconv_close(cd);
    return Opened(DecoderFromCp932());
}

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (!Opened(cd)) return false;
    std::vector<char> buffer(utf8.size() * 4 + 8);
    char* src = const_cast<char*>(utf8.data());
    size_t srcLeft = utf8.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return false;
    out.assign(buffer.data(), buffer.size() - dstLeft);
    return true;
}
