// What a test can see of a serial device or pseudo-terminal from outside.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

// Whether the device is held for exclusive use (TIOCEXCL): a further open
// fails, or succeeds and reports the flag.
inline bool Exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    if (fd >= 0) ::ioctl(fd, TIOCGEXCL, &exclusive);
    if (fd >= 0) ::close(fd);
    return fd < 0 || exclusive != 0;
}

// Whether another program holds the device's lock (flock), as serial tools ask.
inline bool Locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool locked = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return locked;
}
