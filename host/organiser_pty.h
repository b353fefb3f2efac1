// hakobu-organiser's pseudo-terminal: it holds the master side and keeps a
// descriptor of the slave open (in raw mode), so that a program opening and
// closing the slave never leaves the master at an end. Bytes pass as they
// are; a pseudo-terminal has no modem lines and ignores the rate. The master
// is in packet mode: a program that opens the slave flushes its input (as
// hakobu does), which the master is told of in turn with the data, and that
// is the PC's port opening.
#pragma once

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
    // The PC's port opened: what came before it is over.
    std::function<void()> onPortOpened;

protected:
    // Room for the data and the packet's leading status byte.
    size_t InputRoom() const override;
    void OnInput(const uint8_t* bytes, size_t count) override;
    void OnEnd(int error) override;

private:
    int slave_;
    std::string slavePath_;
};
