#include "host/installed_programs.h"

#include <filesystem>
#include <system_error>

std::string FindDosProgram(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (name.find('/') != std::string::npos || fs::exists(name, error)) return name;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error);
    if (error) return name;
    const fs::path installed = tool.parent_path().parent_path() / "share" / "hakobu" / name;
    return fs::exists(installed, error) ? installed.string() : name;
}
