// hakobu-organiser's pseudo-terminal: it holds the master side and keeps a
// descriptor of the slave open (in raw mode), so that a program opening and
// closing the slave never leaves the master at an end. Bytes pass as they
// are; a pseudo-terminal has no modem lines and ignores the rate.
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

protected:
    size_t InputRoom() const override { return inputRoom ? inputRoom() : 0; }
    void OnInput(const uint8_t* bytes, size_t count) override;
    void OnEnd(int error) override;

private:
    int slave_;
    std::string slavePath_;
};
