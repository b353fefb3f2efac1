// The descriptor channel's system calls on a POSIX host.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "lines/descriptor_channel.h"

DescriptorChannel::DescriptorChannel(int fd) : fd_(fd), wake_(fd) {}

DescriptorChannel::~DescriptorChannel() {
    if (fd_ >= 0) ::close(fd_);
}

long DescriptorChannel::ReadSome(uint8_t* bytes, size_t count) { return ::read(fd_, bytes, count); }

long DescriptorChannel::WriteSome(const uint8_t* bytes, size_t count) { return ::write(fd_, bytes, count); }

size_t DescriptorChannel::KernelUnsent() const {
    int queued = 0;
    return ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}
