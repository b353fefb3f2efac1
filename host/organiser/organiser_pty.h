// hakobu-organiser's pseudo-terminal: it holds the master side and keeps a
// descriptor of the slave open (in raw mode), so that a program opening and
// closing the slave never leaves the master at an end. Bytes pass as they
// are; a pseudo-terminal has no modem lines and ignores the rate. It carries
// no DTR, so the PC's port opening and closing are read elsewhere: the master
// is in packet mode, where the flush a program makes of the slave's input as
// it opens it (as hakobu does) arrives in turn with the data; and the slave's
// exclusive use, which such a program takes, ends as it closes the port. A
// program killed with its port open never ends that use: the slave's
// openings and closings are counted (inotify), and when nobody else holds
// it while the use stays taken, the use is cleared here.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "lines/descriptor_channel.h"

class PtyMaster : public DescriptorChannel {
public:
    // A new pseudo-terminal; nullptr with a message.
    static std::unique_ptr<PtyMaster> Create(std::string& error);
    PtyMaster(int master, int slave, std::string slavePath);
    ~PtyMaster() override;

    const std::string& SlavePath() const { return slavePath_; }

    std::function<size_t()> inputRoom;
    std::function<void(uint8_t data)> onData;
    // The PC's port opened or closed: what came before it is over.
    std::function<void()> onPortChange;

    bool Service() override;
    void ServiceOutput() override;

protected:
    // Room for the data and the packet's leading status byte.
    size_t InputRoom() const override;
    void OnInput(const uint8_t* bytes, size_t count) override;
    void OnEnd(int error) override;

private:
    // Looks whether the PC's port closed (at most once a LOOK_INTERVAL, not
    // per byte) and, if so, takes what it sent before and tells of it.
    bool LookAtPort(bool came);
    void CountHolders();
    bool HolderDied();

    static constexpr std::chrono::milliseconds LOOK_INTERVAL{10};
    std::chrono::steady_clock::time_point lookedAt_{};
    bool portOpen_ = false;
    int slave_;
    std::string slavePath_;
    int closes_ = -1;  // inotify: the slave's openings and closings by others
    int holders_ = 0;
};
