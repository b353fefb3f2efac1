// What the virtual organiser kept: every data stream it received (up to and
// including its 1Ah), every stream that ended without one, and every
// uploaded file under its remote name. With a folder, each goes to disk as
// it arrives, under a hidden name until it is complete, so memory stays flat
// whatever the size: streams numbered ("stream-NNN.dat", or
// "stream-NNN-incomplete.dat" for one that never got its 1Ah), files under a
// host-safe form of the remote name that can never reach outside the folder.
// Without a folder, they are kept in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One line of a log of what came in: a stream or a file kept, a file the
// organiser refused, an add-in run that ended.
struct StoreRecord {
    std::string kind;  // "stream", "file", "add-in" or "bytes"
    std::string name;  // the stream's file name, the remote name, or "CLE"
    size_t bytes = 0;
    std::string result;  // "kept", "kept incomplete", "refused (NG)", "cancelled", "ended, N files", "dropped"
};

class OrganiserStore {
public:
    explicit OrganiserStore(std::string folder = "");
    ~OrganiserStore();
    OrganiserStore(const OrganiserStore&) = delete;
    OrganiserStore& operator=(const OrganiserStore&) = delete;

    // A stream as it arrives: bytes go to the open stream (one is opened by
    // the first); EndStream keeps it, complete (with its 1Ah) or cut off.
    void AddToStream(uint8_t byte);
    void EndStream(bool complete = true);
    bool StreamInProgress() const { return stream_.open; }
    // An upload as it arrives: BeginFile throws away one not kept; KeepFile
    // keeps it under its remote name.
    void BeginFile(const std::string& remoteName);
    void AddToFile(const uint8_t* bytes, size_t count);
    void KeepFile();
    void DropFile();
    // A whole stream or file at once.
    void KeepStream(const Bytes& stream);
    void KeepIncompleteStream(const Bytes& stream);
    // Bytes that came after a transfer had ended and before the next began.
    void NoteDropped(size_t count);
    void KeepFile(const std::string& remoteName, const Bytes& data);
    // The commands the PC-link state answered, in order ("CFD", "CLE", ...).
    void NoteCommand(const std::string& command);
    // The upload in progress was answered with a refusal (result) or
    // cancelled: it is thrown away.
    void RefuseFile(const std::string& result);
    // Told of each record as it happens; nullptr for nobody.
    std::function<void(const StoreRecord&)> onRecord;

    size_t StreamsKept() const { return streamsKept_; }
    // What was kept, in memory only without a folder.
    const std::vector<Bytes>& Streams() const { return streams_; }
    const std::vector<Bytes>& IncompleteStreams() const { return incompleteStreams_; }
    size_t Dropped() const { return dropped_; }
    const std::vector<std::pair<std::string, Bytes>>& Files() const { return files_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::string& Folder() const { return folder_; }

    // The file name inside the folder for a remote name.
    static std::string HostSafeName(const std::string& remoteName);

private:
    // One stream or file being received.
    struct Incoming {
        bool open = false;
        Bytes bytes;                  // without a folder
        std::FILE* file = nullptr;    // with one
        std::filesystem::path partial;
        std::string remoteName;
        size_t size = 0;
    };
    void Open(Incoming& in, const std::string& hiddenName);
    void Add(Incoming& in, const uint8_t* bytes, size_t count);
    // Closes the file; true when everything reached the disk.
    bool Close(Incoming& in);
    void Drop(Incoming& in);
    // Closes the file and gives it its name; one that did not reach the
    // disk whole is removed.
    void Finish(Incoming& in, const std::filesystem::path& name);
    void Record(const std::string& kind, const std::string& name, size_t bytes, const std::string& result);

    std::string folder_;
    size_t streamsKept_ = 0;
    Incoming stream_;
    Incoming upload_;
    std::vector<Bytes> streams_;
    std::vector<Bytes> incompleteStreams_;
    size_t dropped_ = 0;
    std::vector<std::pair<std::string, Bytes>> files_;
    std::vector<std::string> commands_;
    // Files and bytes kept since the last add-in run ended.
    size_t runFiles_ = 0;
    size_t runBytes_ = 0;
};
