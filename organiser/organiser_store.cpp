#include "organiser/organiser_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "organiser/disk_names.h"

namespace {

constexpr const char* COMPLETE_SUFFIX = ".dat";
constexpr const char* INCOMPLETE_SUFFIX = "-incomplete.dat";
constexpr const char* STREAM_PREFIX = "stream-";
constexpr const char* STREAM_PART = ".stream.part";
constexpr const char* UPLOAD_PART = ".upload.part";

std::string StreamName(size_t number, bool complete) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%03zu%s", STREAM_PREFIX, number,
                  complete ? COMPLETE_SUFFIX : INCOMPLETE_SUFFIX);
    return name;
}

std::string Lost(const std::string& why) { return LOST_RESULT + why; }

// A name as a case-blind folder (Windows', the organiser's own) tells it
// from others: two names that differ only in the case of their letters
// would be one file there, so they are one claim on every host.
std::string CaseBlind(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace

OrganiserStore::OrganiserStore(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) disk_ = StoreFolder::Open(folder_, folderError_);
}

OrganiserStore::~OrganiserStore() {
    Drop(stream_);
    Drop(upload_);
}

void OrganiserStore::Open(Incoming& in, const std::string& hiddenName) {
    Drop(in);
    in.open = true;
    if (folder_.empty()) return;
    if (!disk_) {
        in.failure = folderError_;
        return;
    }
    in.file = disk_->CreatePart(hiddenName, in.failure);
    if (in.file != nullptr) in.partial = hiddenName;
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
    if (!in.partial.empty()) disk_->Remove(in.partial);
    in = Incoming{};
}

std::string OrganiserStore::Finish(Incoming& in, const std::string& name) {
    Close(in);
    std::string failure = in.failure;
    if (failure.empty()) failure = disk_->Name(in.partial, name);
    if (failure.empty()) in.partial.clear();
    Drop(in);
    return failure;
}

// The next number whose stream is not already in the folder, complete or
// not: a stream of an earlier run is never overwritten. The search goes on
// from the last number taken, so a run of many streams looks at each name once.
std::string OrganiserStore::NextStreamName(bool complete) {
    if (!disk_) return StreamName(1, complete);
    while (disk_->Look(StreamName(streamNumber_, true)) != StoreFolder::Entry::None ||
           disk_->Look(StreamName(streamNumber_, false)) != StoreFolder::Entry::None) {
        ++streamNumber_;
    }
    return StreamName(streamNumber_, complete);
}

// Whether a name may be given to remoteName's file (last) or be a folder
// on its way: nothing there yet, or a folder of ours on the way, or the
// file of the same remote name.
bool OrganiserStore::Fits(const std::string& name, bool last, const std::string& remoteName) const {
    const auto claim = claimedBy_.find(CaseBlind(name));
    if (claim != claimedBy_.end() && claim->second != remoteName) return false;
    const StoreFolder::Entry entry = disk_->Look(name);
    if (entry == StoreFolder::Entry::None) return true;
    return entry == (last ? StoreFolder::Entry::File : StoreFolder::Entry::Folder);
}

std::string OrganiserStore::Place(const std::string& remoteName) {
    const auto known = placeOf_.find(remoteName);
    std::string wanted = known != placeOf_.end() ? known->second : DiskName(remoteName);
    std::string name;
    size_t start = 0;
    for (;;) {
        const size_t slash = wanted.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string part = wanted.substr(start, last ? std::string::npos : slash - start);
        std::string candidate = name + (name.empty() ? "" : "/") + part;
        for (unsigned n = 2; !Fits(candidate, last, remoteName); ++n)
            candidate = name + (name.empty() ? "" : "/") + NameVariant(part, n);
        name = candidate;
        if (last) break;
        start = slash + 1;
    }
    if (known != placeOf_.end()) claimedBy_.erase(CaseBlind(known->second));
    placeOf_[remoteName] = name;
    claimedBy_[CaseBlind(name)] = remoteName;
    return name;
}

void OrganiserStore::AddToStream(uint8_t byte) {
    if (!stream_.open) Open(stream_, STREAM_PART);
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
    const std::string name = NextStreamName(complete);
    const std::string failure = Finish(stream_, name);
    if (failure.empty()) (complete ? tally_.kept : tally_.incomplete) += 1;
    else ++tally_.dropped;
    Record("stream", name, size, failure.empty() ? result : Lost(failure));
}

void OrganiserStore::BeginRun() {
    runOpen_ = true;
    runFiles_ = runBytes_ = runNotKept_ = 0;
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
    Open(upload_, UPLOAD_PART);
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
    std::string kept = "kept";
    if (folder_.empty()) {
        files_.emplace_back(remoteName, std::move(upload_.bytes));
        upload_ = Incoming{};
    } else if (!disk_ || !upload_.failure.empty()) {
        failure = Finish(upload_, "");
    } else {
        const std::string name = Place(remoteName);
        failure = Finish(upload_, name);
        kept += " as " + name;
    }
    if (!failure.empty()) {
        ++runNotKept_;
        Record("file", remoteName, size, Lost(failure) + " (answered NG)");
        return false;
    }
    ++runFiles_;
    runBytes_ += size;
    Record("file", remoteName, size, kept);
    return true;
}

void OrganiserStore::RefuseFile(const std::string& result) {
    if (!upload_.open) return;
    ++runNotKept_;
    Record("file", upload_.remoteName, upload_.size, result);
    Drop(upload_);
}

void OrganiserStore::NoteCommand(const std::string& command) {
    commands_.push_back(command);
    if (command != "CLE") return;
    // A run counts as what it left on disk.
    if (runOpen_ && runNotKept_ == 0) ++tally_.kept;
    else if (runOpen_ && runFiles_ > 0) ++tally_.incomplete;
    else if (runOpen_) ++tally_.dropped;
    runOpen_ = false;
    std::string result = "ended, " + std::to_string(runFiles_) + " file(s)";
    if (runNotKept_ > 0) result += ", " + std::to_string(runNotKept_) + " not kept";
    Record("add-in", command, runBytes_, result);
    runFiles_ = runBytes_ = runNotKept_ = 0;
}

void OrganiserStore::NoteSentWithCtsOff(size_t count) {
    Record("line", "bytes sent while CTS was off (the PC's fault)", count, "kept");
}

void OrganiserStore::NoteHeldAfterCancel(long long seconds) {
    Record("line", "the PC sent on after the cancel key", 0,
           "CTS held off until it gives up (" + std::to_string(seconds) + " s at most)");
}

void OrganiserStore::NoteDroppedAfterCancel(size_t count) {
    Record("line", "bytes that came after the cancel key", count, "not kept (their transfer was cancelled)");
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
