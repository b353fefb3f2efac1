#include "lines/windows/win32_error.h"

#include <windows.h>
#include <winsock2.h>

#include <cerrno>

#include "emulator/host_files.h"

std::string Win32ErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    if (text != nullptr) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
    return Utf8Name(std::filesystem::path(wide));
}

int ErrnoOfSocketError(int code) {
    switch (code) {
        case WSAEWOULDBLOCK: return EAGAIN;
        case WSAEINTR: return EINTR;
        case WSAECONNRESET: return ECONNRESET;
        case WSAECONNABORTED: return ECONNABORTED;
        case WSAENOTCONN: return ENOTCONN;
        case WSAETIMEDOUT: return ETIMEDOUT;
        default: return EIO;
    }
}
