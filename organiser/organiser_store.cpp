#include "organiser/organiser_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "emulator/host_files.h"

namespace {

constexpr size_t LONGEST_NAME = 200;
constexpr char SAFE_CHARACTER = '_';
constexpr const char* COMPLETE_SUFFIX = ".dat";
constexpr const char* INCOMPLETE_SUFFIX = "-incomplete.dat";
// Stream files begin so; an upload's name never does.
constexpr const char* STREAM_PREFIX = "stream-";

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/' || c == ':'; }

// A Shift-JIS character of two bytes: a lead byte and a trail byte. A trail
// byte may be 5Ch, the backslash, but never '/' or ':'.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

bool IsUnsafe(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The part after the last drive, folder or path separator.
std::string LastComponent(const std::string& name) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c) && i + 1 < name.size() && IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
            ++i;
        } else if (IsSeparator(c)) {
            start = i + 1;
        }
    }
    return name.substr(start);
}

std::string StreamName(size_t number, bool complete) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%03zu%s", STREAM_PREFIX, number,
                  complete ? COMPLETE_SUFFIX : INCOMPLETE_SUFFIX);
    return name;
}

// The next number whose stream is not already in the folder, complete or
// not: a stream of an earlier run is never overwritten.
std::filesystem::path NextStreamPath(const std::string& folder, bool complete) {
    const std::filesystem::path base = Utf8Path(folder);
    for (size_t number = 1;; ++number) {
        if (std::filesystem::exists(base / StreamName(number, true))) continue;
        if (std::filesystem::exists(base / StreamName(number, false))) continue;
        return base / StreamName(number, complete);
    }
}

std::string Lost(const std::string& why) { return "lost: " + why; }

}  // namespace

OrganiserStore::OrganiserStore(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) std::filesystem::create_directories(Utf8Path(folder_));
}

OrganiserStore::~OrganiserStore() {
    Drop(stream_);
    Drop(upload_);
}

void OrganiserStore::Open(Incoming& in, const std::string& hiddenName) {
    Drop(in);
    in.open = true;
    if (folder_.empty()) return;
    in.partial = Utf8Path(folder_) / hiddenName;
    in.file = OpenHostFile(in.partial, "wb");
    if (in.file == nullptr) in.failure = std::string("cannot write ") + hiddenName + ": " + std::strerror(errno);
}

void OrganiserStore::Add(Incoming& in, const uint8_t* bytes, size_t count) {
    in.size += count;
    if (folder_.empty()) {
        in.bytes.insert(in.bytes.end(), bytes, bytes + count);
        return;
    }
    if (in.file == nullptr || !in.failure.empty()) return;
    if (std::fwrite(bytes, 1, count, in.file) != count)
        in.failure = std::string("cannot write: ") + std::strerror(errno);
}

void OrganiserStore::Flush(Incoming& in) {
    if (in.file == nullptr || !in.failure.empty()) return;
    if (std::fflush(in.file) != 0) in.failure = std::string("cannot write: ") + std::strerror(errno);
}

void OrganiserStore::FlushParts() {
    Flush(stream_);
    Flush(upload_);
}

void OrganiserStore::Close(Incoming& in) {
    in.open = false;
    if (in.file == nullptr) return;
    if (std::fclose(in.file) != 0 && in.failure.empty())
        in.failure = std::string("cannot write: ") + std::strerror(errno);
    in.file = nullptr;
}

void OrganiserStore::Drop(Incoming& in) {
    Close(in);
    if (!in.partial.empty()) {
        std::error_code ignored;
        std::filesystem::remove(in.partial, ignored);
    }
    in = Incoming{};
}

std::string OrganiserStore::Finish(Incoming& in, const std::filesystem::path& name) {
    Close(in);
    std::string failure = in.failure;
    std::error_code error;
    if (failure.empty() && std::filesystem::is_directory(name, error)) failure = "a folder of that name is in the way";
    if (failure.empty()) {
        std::filesystem::rename(in.partial, name, error);
        if (error) failure = "cannot name it " + name.filename().string() + ": " + error.message();
    }
    if (failure.empty()) in.partial.clear();
    Drop(in);
    return failure;
}

void OrganiserStore::AddToStream(uint8_t byte) {
    if (!stream_.open) Open(stream_, ".stream.part");
    Add(stream_, &byte, 1);
}

void OrganiserStore::EndStream() { FinishStream(true, "kept"); }

void OrganiserStore::EndIncompleteStream(const std::string& why) {
    FinishStream(false, "kept incomplete (" + why + ")");
}

void OrganiserStore::FinishStream(bool complete, const std::string& result) {
    const size_t size = stream_.size;
    if (folder_.empty()) {
        (complete ? tally_.kept : tally_.incomplete) += 1;
        (complete ? streams_ : incompleteStreams_).push_back(std::move(stream_.bytes));
        stream_ = Incoming{};
        Record("stream", "stream " + std::to_string(streams_.size() + incompleteStreams_.size()), size, result);
        return;
    }
    const std::filesystem::path path = NextStreamPath(folder_, complete);
    const std::string failure = Finish(stream_, path);
    if (failure.empty()) (complete ? tally_.kept : tally_.incomplete) += 1;
    else ++tally_.dropped;
    Record("stream", path.filename().string(), size, failure.empty() ? result : Lost(failure));
}

void OrganiserStore::BeginRun() {
    runOpen_ = true;
    runFiles_ = runBytes_ = 0;
}

void OrganiserStore::AbortRun(const std::string& why) {
    if (upload_.open) Record("file", upload_.remoteName, upload_.size, "not kept (" + why + ")");
    Drop(upload_);
    if (!runOpen_) return;
    runOpen_ = false;
    ++tally_.dropped;
    Record("add-in", "run", runBytes_, "ended without CLE (" + why + "), " + std::to_string(runFiles_) + " file(s)");
}

void OrganiserStore::BeginFile(const std::string& remoteName) {
    Open(upload_, ".upload.part");
    upload_.remoteName = remoteName;
}

void OrganiserStore::AddToFile(const uint8_t* bytes, size_t count) {
    if (upload_.open) Add(upload_, bytes, count);
}

bool OrganiserStore::KeepFile() {
    if (!upload_.open) return false;
    const std::string remoteName = upload_.remoteName;
    const size_t size = upload_.size;
    std::string failure;
    if (folder_.empty()) {
        files_.emplace_back(remoteName, std::move(upload_.bytes));
        upload_ = Incoming{};
    } else {
        failure = Finish(upload_, Utf8Path(folder_) / HostSafeName(remoteName));
    }
    if (!failure.empty()) {
        Record("file", remoteName, size, Lost(failure) + " (answered NG)");
        return false;
    }
    ++runFiles_;
    runBytes_ += size;
    Record("file", remoteName, size, "kept");
    return true;
}

void OrganiserStore::RefuseFile(const std::string& result) {
    if (upload_.open) Record("file", upload_.remoteName, upload_.size, result);
    Drop(upload_);
}

void OrganiserStore::NoteCommand(const std::string& command) {
    commands_.push_back(command);
    if (command != "CLE") return;
    if (runOpen_) ++tally_.kept;
    runOpen_ = false;
    Record("add-in", command, runBytes_, "ended, " + std::to_string(runFiles_) + " file(s)");
    runFiles_ = runBytes_ = 0;
}

void OrganiserStore::NoteSentWithCtsOff(size_t count) {
    Record("line", "bytes sent while CTS was off (the PC's fault)", count, "kept");
}

void OrganiserStore::Record(const std::string& kind, const std::string& name, size_t bytes, const std::string& result) {
    if (onRecord) onRecord({kind, name, bytes, result});
}

void OrganiserStore::KeepStream(const Bytes& stream) {
    for (uint8_t byte : stream) AddToStream(byte);
    EndStream();
}

void OrganiserStore::KeepIncompleteStream(const Bytes& stream, const std::string& why) {
    for (uint8_t byte : stream) AddToStream(byte);
    EndIncompleteStream(why);
}

bool OrganiserStore::KeepFile(const std::string& remoteName, const Bytes& data) {
    BeginFile(remoteName);
    AddToFile(data.data(), data.size());
    return KeepFile();
}

std::string OrganiserStore::HostSafeName(const std::string& remoteName) {
    std::string name = LastComponent(remoteName);
    if (name.size() > LONGEST_NAME) name.resize(LONGEST_NAME);
    for (char& c : name) {
        if (IsUnsafe(static_cast<unsigned char>(c))) c = SAFE_CHARACTER;
    }
    for (size_t i = 0; i < name.size() && name[i] == '.'; ++i) name[i] = SAFE_CHARACTER;
    if (name.empty()) name.assign(1, SAFE_CHARACTER);
    if (name.rfind(STREAM_PREFIX, 0) == 0) name.insert(0, 1, SAFE_CHARACTER);
    return name;
}
