// The folder an organiser keeps what it receives in, opened once. Every
// name inside it is relative, '/'-separated UTF-8, and is reached from the
// folder itself without following a symbolic link at any level: a part file
// is created new (never opened through a link or over a file left there),
// and is given its name by a rename within the folder, which replaces a
// link rather than writing through it. Nothing is reached outside it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class StoreFolder {
public:
    // Opens the folder at a UTF-8 path, making it and its parents when
    // missing; nullptr with the reason in error when it cannot.
    static std::unique_ptr<StoreFolder> Open(const std::string& path, std::string& error);
    ~StoreFolder();
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    // What is at a name: nothing, a plain file, a folder, or anything else
    // (a link, a device, a name that cannot be reached without a link).
    enum class Entry { None, File, Folder, Other };
    Entry Look(const std::string& name) const;

    // A new, empty part file of that name at the top of the folder, for
    // writing ("wb"); one of that name left over is removed first (a link
    // so named is removed, not followed). nullptr with why in error.
    std::FILE* CreatePart(const std::string& part, std::string& error);
    // Gives a closed part file its name, making the folders on the way;
    // "" when done, else why not.
    std::string Name(const std::string& part, const std::string& name);
    void Remove(const std::string& part);

private:
    struct Handle;
    explicit StoreFolder(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};
