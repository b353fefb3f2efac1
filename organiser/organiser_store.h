// What the virtual organiser kept: every data stream it received (up to and
// including its 1Ah), every stream that ended without one, and every
// uploaded file under its remote name. With a folder, each is also written
// there: streams numbered ("stream-NNN.dat", or "stream-NNN-incomplete.dat"
// for one that never got its 1Ah), files under a host-safe form of the
// remote name that can never reach outside the folder.
#pragma once

#include <cstdint>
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

    void KeepStream(const Bytes& stream);
    void KeepIncompleteStream(const Bytes& stream);
    // Bytes that came after a transfer had ended and before the next began.
    void NoteDropped(size_t count);
    void KeepFile(const std::string& remoteName, const Bytes& data);
    // The commands the PC-link state answered, in order ("CFD", "CLE", ...).
    void NoteCommand(const std::string& command);
    // An upload the organiser answered with a refusal (status) or cancelled.
    void NoteRefused(const std::string& remoteName, size_t bytes, const std::string& result);
    // Told of each record as it happens; nullptr for nobody.
    std::function<void(const StoreRecord&)> onRecord;

    const std::vector<Bytes>& Streams() const { return streams_; }
    const std::vector<Bytes>& IncompleteStreams() const { return incompleteStreams_; }
    size_t Dropped() const { return dropped_; }
    const std::vector<std::pair<std::string, Bytes>>& Files() const { return files_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::string& Folder() const { return folder_; }

    // The file name inside the folder for a remote name.
    static std::string HostSafeName(const std::string& remoteName);

private:
    void WriteStream(const Bytes& stream, bool complete);

    std::string folder_;
    std::vector<Bytes> streams_;
    std::vector<Bytes> incompleteStreams_;
    size_t dropped_ = 0;
    std::vector<std::pair<std::string, Bytes>> files_;
    std::vector<std::string> commands_;
    // Files and bytes kept since the last add-in run ended.
    size_t runFiles_ = 0;
    size_t runBytes_ = 0;
};
