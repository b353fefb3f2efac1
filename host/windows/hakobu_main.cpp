// hakobu.exe: the arguments as UTF-8 (from the wide command line), the
// console's output in UTF-8 unless it is Shift-JIS already, and escape
// sequences on for the status line; all of it put back at the end.
#include <windows.h>

#include <shellapi.h>
#include <timeapi.h>

#include <string>
#include <vector>

#include "emulator/host_files.h"
#include "host/host_run.h"

namespace {

constexpr UINT CODE_PAGE_SJIS = 932;
// The pacer's waits are a few milliseconds: the timer's default tick of
// about 16 ms would stretch every one of them.
constexpr UINT TIMER_RESOLUTION_MS = 1;

std::vector<std::string> Utf8Arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8Name(std::filesystem::path(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

class ConsoleOutput {
public:
    ConsoleOutput() : codePage_(::GetConsoleOutputCP()) {
        if (codePage_ != 0 && codePage_ != CODE_PAGE_SJIS) ::SetConsoleOutputCP(CP_UTF8);
        for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            Stream& s = streams_[which == STD_OUTPUT_HANDLE ? 0 : 1];
            s.handle = ::GetStdHandle(which);
            s.saved = ::GetConsoleMode(s.handle, &s.mode);
            if (s.saved) ::SetConsoleMode(s.handle, s.mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
    ~ConsoleOutput() {
        for (const Stream& s : streams_)
            if (s.saved) ::SetConsoleMode(s.handle, s.mode);
        if (codePage_ != 0) ::SetConsoleOutputCP(codePage_);
    }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

private:
    struct Stream {
        HANDLE handle = nullptr;
        DWORD mode = 0;
        bool saved = false;
    };
    UINT codePage_;
    Stream streams_[2];
};

}  // namespace

int main() {
    std::vector<std::string> arguments = Utf8Arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const ConsoleOutput console;
    ::timeBeginPeriod(TIMER_RESOLUTION_MS);
    const int code = HostMain(static_cast<int>(arguments.size()), argv.data());
    ::timeEndPeriod(TIMER_RESOLUTION_MS);
    return code;
}
