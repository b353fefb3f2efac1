#include "organiser/organiser_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr size_t LONGEST_NAME = 200;
constexpr char SAFE_CHARACTER = '_';
constexpr const char* COMPLETE_SUFFIX = ".dat";
constexpr const char* INCOMPLETE_SUFFIX = "-incomplete.dat";

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/' || c == ':'; }

// A Shift-JIS lead byte: the byte after it belongs to the same character,
// whatever it is (a trail byte may be 5Ch, the backslash).
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsUnsafe(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The part after the last drive, folder or path separator.
std::string LastComponent(const std::string& name) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c) && i + 1 < name.size()) {
            ++i;
        } else if (IsSeparator(c)) {
            start = i + 1;
        }
    }
    return name.substr(start);
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string StreamName(size_t number, bool complete) {
    char name[48];
    std::snprintf(name, sizeof name, "stream-%03zu%s", number, complete ? COMPLETE_SUFFIX : INCOMPLETE_SUFFIX);
    return name;
}

// The next number whose stream is not already in the folder, complete or
// not: a stream of an earlier run is never overwritten.
std::filesystem::path NextStreamPath(const std::string& folder, bool complete) {
    const std::filesystem::path base(folder);
    for (size_t number = 1;; ++number) {
        if (std::filesystem::exists(base / StreamName(number, true))) continue;
        if (std::filesystem::exists(base / StreamName(number, false))) continue;
        return base / StreamName(number, complete);
    }
}

}  // namespace

OrganiserStore::OrganiserStore(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) std::filesystem::create_directories(folder_);
}

void OrganiserStore::KeepStream(const Bytes& stream) {
    streams_.push_back(stream);
    WriteStream(stream, true);
}

void OrganiserStore::KeepIncompleteStream(const Bytes& stream) {
    incompleteStreams_.push_back(stream);
    WriteStream(stream, false);
}

void OrganiserStore::WriteStream(const Bytes& stream, bool complete) {
    std::string name = "stream " + std::to_string(streams_.size() + incompleteStreams_.size());
    if (!folder_.empty()) {
        const std::filesystem::path path = NextStreamPath(folder_, complete);
        WriteFile(path, stream);
        name = path.filename().string();
    }
    if (onRecord) onRecord({"stream", name, stream.size(), complete ? "kept" : "kept incomplete"});
}

void OrganiserStore::NoteDropped(size_t count) {
    dropped_ += count;
    if (onRecord) onRecord({"bytes", "after a transfer's end", count, "dropped"});
}

void OrganiserStore::KeepFile(const std::string& remoteName, const Bytes& data) {
    files_.emplace_back(remoteName, data);
    if (!folder_.empty()) WriteFile(std::filesystem::path(folder_) / HostSafeName(remoteName), data);
    ++runFiles_;
    runBytes_ += data.size();
    if (onRecord) onRecord({"file", remoteName, data.size(), "kept"});
}

void OrganiserStore::NoteCommand(const std::string& command) {
    commands_.push_back(command);
    if (command != "CLE") return;
    if (onRecord) onRecord({"add-in", command, runBytes_, "ended, " + std::to_string(runFiles_) + " file(s)"});
    runFiles_ = runBytes_ = 0;
}

void OrganiserStore::NoteRefused(const std::string& remoteName, size_t bytes, const std::string& result) {
    if (onRecord) onRecord({"file", remoteName, bytes, result});
}

std::string OrganiserStore::HostSafeName(const std::string& remoteName) {
    std::string name = LastComponent(remoteName);
    if (name.size() > LONGEST_NAME) name.resize(LONGEST_NAME);
    for (char& c : name) {
        if (IsUnsafe(static_cast<unsigned char>(c))) c = SAFE_CHARACTER;
    }
    for (size_t i = 0; i < name.size() && name[i] == '.'; ++i) name[i] = SAFE_CHARACTER;
    if (name.empty()) name.assign(1, SAFE_CHARACTER);
    return name;
}
