#include "organiser/organiser_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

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

OrganiserStore::~OrganiserStore() {
    Drop(stream_);
    Drop(upload_);
}

void OrganiserStore::Open(Incoming& in, const std::string& hiddenName) {
    Drop(in);
    in.open = true;
    if (folder_.empty()) return;
    in.partial = std::filesystem::path(folder_) / hiddenName;
    in.file = std::fopen(in.partial.c_str(), "wb");
}

void OrganiserStore::Add(Incoming& in, const uint8_t* bytes, size_t count) {
    in.size += count;
    if (in.file != nullptr) std::fwrite(bytes, 1, count, in.file);
    else if (folder_.empty()) in.bytes.insert(in.bytes.end(), bytes, bytes + count);
}

bool OrganiserStore::Close(Incoming& in) {
    in.open = false;
    if (in.file == nullptr) return false;
    const bool written = std::ferror(in.file) == 0;
    const bool closed = std::fclose(in.file) == 0;
    in.file = nullptr;
    return written && closed;
}

void OrganiserStore::Drop(Incoming& in) {
    const bool onDisk = in.file != nullptr;
    Close(in);
    if (onDisk) {
        std::error_code ignored;
        std::filesystem::remove(in.partial, ignored);
    }
    in.bytes.clear();
    in.bytes.shrink_to_fit();
}

void OrganiserStore::Finish(Incoming& in, const std::filesystem::path& name) {
    std::error_code failure;
    if (Close(in)) std::filesystem::rename(in.partial, name, failure);
    else failure = std::make_error_code(std::errc::io_error);
    if (failure) std::filesystem::remove(in.partial, failure);
    in = Incoming{};
}

void OrganiserStore::AddToStream(uint8_t byte) {
    if (!stream_.open) Open(stream_, ".stream.part");
    Add(stream_, &byte, 1);
}

void OrganiserStore::EndStream(bool complete) {
    if (complete) ++streamsKept_;
    const size_t size = stream_.size;
    const std::string result = complete ? "kept" : "kept incomplete";
    if (folder_.empty()) {
        (complete ? streams_ : incompleteStreams_).push_back(std::move(stream_.bytes));
        stream_ = Incoming{};
        Record("stream", "stream " + std::to_string(streams_.size() + incompleteStreams_.size()), size, result);
        return;
    }
    const std::filesystem::path path = NextStreamPath(folder_, complete);
    Finish(stream_, path);
    Record("stream", path.filename().string(), size, result);
}

void OrganiserStore::NoteDropped(size_t count) {
    dropped_ += count;
    Record("bytes", "after a transfer's end", count, "dropped");
}

void OrganiserStore::BeginFile(const std::string& remoteName) {
    Open(upload_, ".upload.part");
    upload_.remoteName = remoteName;
}

void OrganiserStore::AddToFile(const uint8_t* bytes, size_t count) {
    if (upload_.open) Add(upload_, bytes, count);
}

void OrganiserStore::KeepFile() {
    if (!upload_.open) return;
    ++runFiles_;
    runBytes_ += upload_.size;
    Record("file", upload_.remoteName, upload_.size, "kept");
    if (folder_.empty()) {
        files_.emplace_back(upload_.remoteName, std::move(upload_.bytes));
        upload_ = Incoming{};
        return;
    }
    Finish(upload_, std::filesystem::path(folder_) / HostSafeName(upload_.remoteName));
}

void OrganiserStore::DropFile() { Drop(upload_); }

void OrganiserStore::RefuseFile(const std::string& result) {
    if (upload_.open) Record("file", upload_.remoteName, upload_.size, result);
    Drop(upload_);
}

void OrganiserStore::NoteCommand(const std::string& command) {
    commands_.push_back(command);
    if (command != "CLE") return;
    Record("add-in", command, runBytes_, "ended, " + std::to_string(runFiles_) + " file(s)");
    runFiles_ = runBytes_ = 0;
}

void OrganiserStore::Record(const std::string& kind, const std::string& name, size_t bytes, const std::string& result) {
    if (onRecord) onRecord({kind, name, bytes, result});
}

void OrganiserStore::KeepStream(const Bytes& stream) {
    for (uint8_t byte : stream) AddToStream(byte);
    EndStream();
}

void OrganiserStore::KeepIncompleteStream(const Bytes& stream) {
    for (uint8_t byte : stream) AddToStream(byte);
    EndStream(false);
}

void OrganiserStore::KeepFile(const std::string& remoteName, const Bytes& data) {
    BeginFile(remoteName);
    AddToFile(data.data(), data.size());
    KeepFile();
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
