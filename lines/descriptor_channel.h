// A non-blocking descriptor (a serial device, a socket, a pseudo-terminal's
// master side) as the pacer services it: what arrives is read as far as the
// owner has room, what is sent goes out at once when the kernel takes it and
// is queued otherwise, so nothing is lost and nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/real_time_pacer.h"

class DescriptorChannel : public RealTimeEndpoint {
public:
    // Takes the descriptor over and closes it at the end.
    explicit DescriptorChannel(int fd);
    ~DescriptorChannel() override;
    DescriptorChannel(const DescriptorChannel&) = delete;
    DescriptorChannel& operator=(const DescriptorChannel&) = delete;

    int Descriptor() const override { return ended_ ? -1 : fd_; }
    bool OutputPending() const override { return !output_.empty(); }
    bool Service() override;
    void ServiceOutput() override;

    // Queues bytes; the next service hands them to the kernel, a pair such
    // as FFh FFh always in the same write.
    void Send(const std::vector<uint8_t>& bytes);
    bool Ended() const { return ended_; }

protected:
    int Fd() const { return fd_; }
    virtual size_t InputRoom() const = 0;
    virtual void OnInput(const uint8_t* bytes, size_t count) = 0;
    // The far end closed (error 0) or the descriptor failed (its errno).
    virtual void OnEnd(int error) = 0;
    // Called on every service, after input and output have moved.
    virtual void OnService() {}
    virtual long WriteSome(const uint8_t* bytes, size_t count);

private:
    // True when something was read.
    bool ReadInput();
    void Flush();
    void End(int error);

    int fd_;
    bool ended_ = false;
    std::vector<uint8_t> output_;
};
