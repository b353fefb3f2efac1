// The store's folder on Windows: wide paths below the folder, each level
// looked at without following a link (a reparse point counts as in the
// way), part files created new with _O_EXCL.
#include "organiser/store_folder.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "emulator/host_files.h"

namespace fs = std::filesystem;

struct StoreFolder::Handle {
    fs::path root;
};

namespace {

StoreFolder::Entry EntryOf(const fs::path& path) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    if (status.type() == fs::file_type::not_found) return StoreFolder::Entry::None;
    if (failure) return StoreFolder::Entry::Other;
    if (status.type() == fs::file_type::regular) return StoreFolder::Entry::File;
    return status.type() == fs::file_type::directory ? StoreFolder::Entry::Folder : StoreFolder::Entry::Other;
}

}  // namespace

StoreFolder::StoreFolder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

StoreFolder::~StoreFolder() = default;

std::unique_ptr<StoreFolder> StoreFolder::Open(const std::string& path, std::string& error) {
    auto handle = std::make_unique<Handle>();
    handle->root = Utf8Path(path);
    std::error_code failure;
    fs::create_directories(handle->root, failure);
    if (failure) {
        error = "cannot create " + path + ": " + failure.message();
        return nullptr;
    }
    return std::unique_ptr<StoreFolder>(new StoreFolder(std::move(handle)));
}

StoreFolder::Entry StoreFolder::Look(const std::string& name) const {
    fs::path path = handle_->root;
    const fs::path relative = Utf8Path(name);
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        path /= *part;
        const Entry entry = EntryOf(path);
        if (std::next(part) == relative.end() || entry == Entry::None) return entry;
        if (entry != Entry::Folder) return Entry::Other;
    }
    return Entry::Other;
}

std::FILE* StoreFolder::CreatePart(const std::string& part, std::string& error) {
    const fs::path path = handle_->root / Utf8Path(part);
    std::error_code ignored;
    if (EntryOf(path) != Entry::Folder) fs::remove(path, ignored);
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
    if (file != nullptr) return file;
    error = "cannot write " + part + ": " + std::strerror(errno);
    if (fd >= 0) ::_close(fd);
    return nullptr;
}

std::string StoreFolder::Name(const std::string& part, const std::string& name) {
    const fs::path relative = Utf8Path(name);
    fs::path folder = handle_->root;
    std::error_code failure;
    for (auto step = relative.begin(); std::next(step) != relative.end(); ++step) {
        folder /= *step;
        if (EntryOf(folder) == Entry::None) fs::create_directory(folder, failure);
        if (failure || EntryOf(folder) != Entry::Folder)
            return "cannot make the folders of " + name + (failure ? ": " + failure.message() : "");
    }
    fs::rename(handle_->root / Utf8Path(part), handle_->root / relative, failure);
    if (failure) return "cannot name it " + name + ": " + failure.message();
    return "";
}

void StoreFolder::Remove(const std::string& part) {
    std::error_code ignored;
    fs::remove(handle_->root / Utf8Path(part), ignored);
}
