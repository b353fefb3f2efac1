#include "host/host_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool SameFile(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void HostMessage(const std::string& text) { WriteAll(STDERR_FILENO, "hakobu: " + text + "\n"); }

HostConsole::HostConsole(bool utf8) : utf8_(utf8), shared_(SameFile(STDOUT_FILENO, STDERR_FILENO)) {}

void HostConsole::Program(const char* bytes, size_t length) {
    if (length == 0) return;
    midLine_ = bytes[length - 1] != '\n';
    WriteAll(STDOUT_FILENO, utf8_ ? decoder_.Decode(bytes, length) : std::string(bytes, length));
}

void HostConsole::Finish() {
    if (utf8_) WriteAll(STDOUT_FILENO, decoder_.Finish());
}

void HostConsole::Message(const std::string& text) {
    if (shared_ && midLine_) WriteAll(STDERR_FILENO, "\n");
    midLine_ = false;
    HostMessage(text);
}
