// ser2net (the Debian package) run by a test: one connection, its accepter
// RFC 2217 on a free loopback port, its connector a serial device (the
// pseudo-terminal hakobu-organiser serves), from a config file in the
// test's own folder; it is ended by its own process id with the test.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/background_process.h"

inline constexpr const char* SER2NET_BINARY = "/usr/sbin/ser2net";

// A loopback port nobody listens on now.
inline uint16_t FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Whether something listens on a loopback port: a bind of it fails (a
// connect would be a client for the server).
inline bool Listened(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool taken = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(s);
    return taken;
}

class Ser2net {
public:
    // Serves device on a free port with the accepter given ("telnet(rfc2217)"
    // or "tcp"); folder holds its config and its log.
    Ser2net(const std::string& folder, const std::string& device, const std::string& accepter = "telnet(rfc2217)") {
        for (int attempt = 0; attempt < 3 && !Started(); ++attempt) {
            port_ = FreeLoopbackPort();
            const std::string config = folder + "/ser2net.yaml";
            std::ofstream(config) << "connection: &hakobu\n"
                                  << "  accepter: " << accepter << ",tcp,127.0.0.1," << port_ << "\n"
                                  << "  connector: serialdev," << device << ",9600n81,local\n";
            process_ = std::make_unique<BackgroundProcess>(
                SER2NET_BINARY, std::vector<std::string>{"-n", "-u", "-c", config}, folder, folder + "/ser2net.err");
            for (int waited = 0; waited < 5000 && !Listened(port_) && process_->Wait(0) < 0; waited += 10)
                ::usleep(10000);
        }
    }
    bool Started() const { return process_ && Listened(port_); }
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    uint16_t port_ = 0;
    std::unique_ptr<BackgroundProcess> process_;
};
