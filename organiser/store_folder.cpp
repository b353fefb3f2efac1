// The store's folder on a POSIX host: one descriptor of the folder, and
// every name reached from it with the *at calls, one level at a time, with
// O_NOFOLLOW.
#include "organiser/store_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "emulator/host_files.h"

namespace {

constexpr mode_t FILE_MODE = 0644;
constexpr mode_t FOLDER_MODE = 0755;
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::vector<std::string> Parts(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The folder of the first count parts below top, one level at a time and
// never through a link, made on the way when make is set; a descriptor the
// caller closes, or -1 with errno.
int OpenFolders(int top, const std::vector<std::string>& parts, size_t count, bool make) {
    int fd = ::fcntl(top, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        if (make && ::mkdirat(fd, parts[i].c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return -1;
        }
        const int next = ::openat(fd, parts[i].c_str(), FOLDER_FLAGS);
        const int failure = errno;
        ::close(fd);
        errno = failure;
        fd = next;
    }
    return fd;
}

}  // namespace

struct StoreFolder::Handle {
    int fd = -1;
};

StoreFolder::StoreFolder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

StoreFolder::~StoreFolder() { ::close(handle_->fd); }

std::unique_ptr<StoreFolder> StoreFolder::Open(const std::string& path, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(Utf8Path(path), failure);
    if (failure) {
        error = "cannot create " + path + ": " + failure.message();
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle->fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<StoreFolder>(new StoreFolder(std::move(handle)));
}

StoreFolder::Entry StoreFolder::Look(const std::string& name) const {
    const std::vector<std::string> parts = Parts(name);
    // A name at the top is looked at from the folder's own descriptor: a
    // new stream's name is looked for once a number it tries.
    const bool top = parts.size() == 1;
    const int fd = top ? handle_->fd : OpenFolders(handle_->fd, parts, parts.size() - 1, false);
    if (fd < 0) return errno == ENOENT ? Entry::None : Entry::Other;
    struct stat info {};
    const int found = ::fstatat(fd, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW);
    const int failure = errno;
    if (!top) ::close(fd);
    if (found != 0) return failure == ENOENT ? Entry::None : Entry::Other;
    if (S_ISREG(info.st_mode)) return Entry::File;
    return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
}

std::FILE* StoreFolder::CreatePart(const std::string& part, std::string& error) {
    ::unlinkat(handle_->fd, part.c_str(), 0);
    const int fd = ::openat(handle_->fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (file != nullptr) return file;
    error = "cannot write " + part + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
}

std::string StoreFolder::Name(const std::string& part, const std::string& name) {
    const std::vector<std::string> parts = Parts(name);
    const int fd = OpenFolders(handle_->fd, parts, parts.size() - 1, true);
    if (fd < 0) return "cannot make the folders of " + name + ": " + std::strerror(errno);
    const int named = ::renameat(handle_->fd, part.c_str(), fd, parts.back().c_str());
    const int failure = errno;
    ::close(fd);
    if (named == 0) return "";
    return "cannot name it " + name + ": " + std::strerror(failure);
}

void StoreFolder::Remove(const std::string& part) { ::unlinkat(handle_->fd, part.c_str(), 0); }
