// The host's files on Windows: paths are wide, text conversions go through
// the system's own code page tables (932 is Windows' Shift-JIS).
#include "emulator/host_files.h"

#include <windows.h>

#include <string_view>

namespace {

constexpr UINT CODE_PAGE_SJIS = 932;

std::wstring Widen(std::string_view text, UINT codePage, bool& ok) {
    ok = true;
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide <= 0) {
        ok = false;
        return {};
    }
    std::wstring out(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), wide);
    return out;
}

// UTF-16 to a code page; false when a character has no form there.
bool Narrow(const std::wstring& wide, UINT codePage, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    BOOL lossy = FALSE;
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(wide.size());
    const int bytes = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, lossyFlag);
    if (bytes <= 0 || lossy) return false;
    out.assign(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), length, out.data(), bytes, nullptr, lossyFlag);
    return !lossy;
}

}  // namespace

std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::FILE* OpenHostFile(const std::filesystem::path& path, const char* mode) {
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

bool AppendCp932AsUtf8(const char* bytes, size_t width, std::string& out) {
    bool ok = false;
    const std::wstring wide = Widen(std::string_view(bytes, width), CODE_PAGE_SJIS, ok);
    std::string utf8;
    if (!ok || wide.empty() || !Narrow(wide, CP_UTF8, utf8)) return false;
    out += utf8;
    return true;
}

bool Cp932ConverterPresent() { return ::IsValidCodePage(CODE_PAGE_SJIS) != 0; }

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
    bool ok = false;
    const std::wstring wide = Widen(utf8, CP_UTF8, ok);
    return ok && Narrow(wide, CODE_PAGE_SJIS, out);
}
