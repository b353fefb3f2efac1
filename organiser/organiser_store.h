// What the virtual organiser kept: every data stream it received (up to and
// including its 1Ah), every stream that ended without one, and every
// uploaded file under its remote name. With a folder, each goes to disk as
// it arrives, under a hidden name until it is complete, so memory stays flat
// whatever the size: streams numbered ("stream-NNN.dat", or
// "stream-NNN-incomplete.dat" for one that never got its 1Ah), files under
// the disk name of the remote name (disk_names.h), which never reaches
// outside the folder nor takes a stream's name. Remote names and names on
// disk are one to one for the store's life: a name that meets another
// remote name's, or something not a file of ours, is stored under its next
// variant ("X~2.BIN"); the same remote name again replaces its file, as on
// the organiser. Without a folder, they are kept in memory.
//
// The log it gives says what is on disk: a stream or file is logged as kept
// (with the name on disk) only once it has its name, and one that could not
// be written is logged as lost with the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "organiser/store_folder.h"

using Bytes = std::vector<uint8_t>;

// How the result of what could not be written begins.
constexpr const char* LOST_RESULT = "lost: ";

// One line of a log of what came in: a stream or a file kept, lost or
// refused, an add-in run that ended, bytes the PC should not have sent.
struct StoreRecord {
    std::string kind;  // "stream", "file", "add-in" or "line"
    std::string name;  // the stream's file name, the remote name, "CLE" or "run"
    size_t bytes = 0;
    std::string result;  // "kept", "kept as NAME", "kept incomplete (why)", "refused (NG)", "lost: why", ...
};

// The transfers (streams and add-in runs) so far, by how they ended.
struct StoreTally {
    size_t kept = 0;        // complete streams stored, add-in runs ended by "CLE" with every file kept
    size_t incomplete = 0;  // streams stored without their 1Ah, runs ended with some files not kept
    size_t dropped = 0;     // streams that could not be stored, runs that never ended or kept none
};

class OrganiserStore {
public:
    // With a folder, it is opened (made when missing) here; FolderError
    // says why it could not be, and then nothing can be kept.
    explicit OrganiserStore(std::string folder = "");
    ~OrganiserStore();
    OrganiserStore(const OrganiserStore&) = delete;
    OrganiserStore& operator=(const OrganiserStore&) = delete;

    // A stream as it arrives: bytes go to the open stream (one is opened by
    // the first); EndStream keeps it, complete (with its 1Ah), or cut off
    // for the reason given.
    void AddToStream(uint8_t byte);
    void EndStream();
    void EndIncompleteStream(const std::string& why);
    bool StreamInProgress() const { return stream_.open; }
    // An add-in run: BeginRun starts its counters; "CLE" ends it, AbortRun
    // ends one cut off (throwing away the upload under way).
    void BeginRun();
    void AbortRun(const std::string& why);
    bool RunInProgress() const { return runOpen_; }
    // An upload as it arrives: BeginFile throws away one not kept; KeepFile
    // keeps it under its remote name and says whether it is on disk (when
    // not, it is logged as lost and the organiser refuses it).
    void BeginFile(const std::string& remoteName);
    void AddToFile(const uint8_t* bytes, size_t count);
    bool KeepFile();
    // A whole stream or file at once.
    void KeepStream(const Bytes& stream);
    void KeepIncompleteStream(const Bytes& stream, const std::string& why);
    bool KeepFile(const std::string& remoteName, const Bytes& data);
    // Hands what has come since the last call to the part files on disk: a
    // write a batch, not a byte. What fails shows at once as the transfer's
    // failure; closing a part file writes the rest in any case.
    void FlushParts();
    // The commands the PC-link state answered, in order ("CFD", "CLE", ...).
    void NoteCommand(const std::string& command);
    // The upload in progress was answered with a refusal (result) or
    // cancelled: it is thrown away.
    void RefuseFile(const std::string& result);
    // Bytes the PC sent while the organiser held CTS off (kept all the same).
    void NoteSentWithCtsOff(size_t count);
    // The PC sent on after the cancel key: CTS is held off for that long.
    void NoteHeldAfterCancel(long long seconds);
    // Bytes that came after the cancel key ended their transfer (not kept).
    void NoteDroppedAfterCancel(size_t count);
    // Told of each record as it happens; nullptr for nobody.
    std::function<void(const StoreRecord&)> onRecord;

    const StoreTally& Tally() const { return tally_; }
    // What was kept, in memory only without a folder.
    const std::vector<Bytes>& Streams() const { return streams_; }
    const std::vector<Bytes>& IncompleteStreams() const { return incompleteStreams_; }
    const std::vector<std::pair<std::string, Bytes>>& Files() const { return files_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::string& Folder() const { return folder_; }
    const std::string& FolderError() const { return folderError_; }

private:
    // One stream or file being received.
    struct Incoming {
        bool open = false;
        Bytes bytes;                // without a folder
        std::FILE* file = nullptr;  // with one
        std::string partial;        // its hidden name there
        std::string remoteName;
        size_t size = 0;
        std::string failure;  // why it cannot be kept, once something went wrong
    };
    void Open(Incoming& in, const std::string& hiddenName);
    void Add(Incoming& in, const uint8_t* bytes, size_t count);
    void Flush(Incoming& in);
    void Close(Incoming& in);
    void Drop(Incoming& in);
    // Closes the file and gives it its name; "" when it is there, else why
    // not (what did not reach the disk whole is removed).
    std::string Finish(Incoming& in, const std::string& name);
    std::string NextStreamName(bool complete);
    // The name on disk for a remote name, claimed for it.
    std::string Place(const std::string& remoteName);
    bool Fits(const std::string& name, bool last, const std::string& remoteName) const;
    void FinishStream(bool complete, const std::string& result);
    void Record(const std::string& kind, const std::string& name, size_t bytes, const std::string& result);

    std::string folder_;
    std::unique_ptr<StoreFolder> disk_;
    std::string folderError_;
    // Each remote name's name on disk, and back (by its case-blind form).
    std::map<std::string, std::string> placeOf_;
    std::map<std::string, std::string> claimedBy_;
    // The first stream number not yet found taken: numbers only grow.
    size_t streamNumber_ = 1;
    Incoming stream_;
    Incoming upload_;
    StoreTally tally_;
    std::vector<Bytes> streams_;
    std::vector<Bytes> incompleteStreams_;
    std::vector<std::pair<std::string, Bytes>> files_;
    std::vector<std::string> commands_;
    // The add-in run under way: files and bytes kept in it.
    bool runOpen_ = false;
    size_t runFiles_ = 0;
    size_t runBytes_ = 0;
    size_t runNotKept_ = 0;  // uploads refused or lost
};
