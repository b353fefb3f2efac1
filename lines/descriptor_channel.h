// A non-blocking descriptor (a serial device, a socket, a pseudo-terminal's
// master side; on Windows a socket only) as the pacer services it: what
// arrives is read as far as the owner has room (and beyond, for an owner
// that drops what it has no room for), what is sent goes out at
// once when the kernel takes it and is queued otherwise, so nothing is lost
// and nothing blocks. As a line's
// sending side it counts what is not yet on the wire: its own queue, and
// the larger of what the kernel reports and what the wire, at its character
// time, has yet to carry of what was written (a pseudo-terminal's kernel
// reports nothing).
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

    WaitHandle Descriptor() const override { return ended_ ? NO_WAIT_HANDLE : wake_; }
    bool WantsInput() const override { return !full_ || WallNow() >= nextLook_; }
    bool OutputPending() const override { return !output_.empty(); }
    bool Service() override;
    void ServiceOutput() override;
    size_t Backlog() const override;
    // A character the chip holds for want of room counts as undelivered too.
    size_t Undelivered() const override {
        return dropped_ + queuedCharacters_ + KernelUndelivered() + (refused_ ? 1 : 0);
    }
    size_t PeakBacklog() const override { return peakBacklog_; }
    Nanos QuietSince() const override { return Backlog() == 0 ? wireFreeAt_ : NEVER; }
    Nanos CharacterTime() const override { return characterTime_; }
    Nanos LineChangedAt() const override { return lineChangedAt_; }
    // The owner took in a change of the far end's lines just now.
    void NoteLineChange() { lineChangedAt_ = WallNow(); }

    // Queues bytes; the next service hands them to the kernel, a pair such
    // as FFh FFh always in the same write. Bytes that are not the line's
    // characters (a framing's commands to the far end) take no wire time
    // and are no part of the backlog.
    void Send(const std::vector<uint8_t>& bytes, bool characters = true);
    bool Ended() const { return ended_; }
    // Whether a chip's finished character may be handed over now: the
    // backlog is below the pacer's slack. A line that has taken nothing for
    // LINE_STALL is stalled and takes every character, queueing it, so that
    // a far end that neither reads nor drops CTS cannot hold the program
    // for ever; a line that has ended takes characters to nowhere. Both
    // count as undelivered.
    bool TakesCharacter();
    static constexpr Nanos LINE_STALL = 2 * NANOS_PER_SECOND;
    // The owner drops what it has no room for, as a UART overruns: a full
    // owner does not leave the far end's bytes in the kernel (where a flood
    // would hide the far end's close behind it), but reads them once every
    // FLOOD_LOOK, at most FLOOD_READ a look, so a flood costs the host little
    // and a close behind one is seen within a look or two. Without this,
    // what the owner has no room for waits in the kernel.
    void DropWhenFull() { dropsWhenFull_ = true; }
    static constexpr Nanos FLOOD_LOOK = 10 * NANOS_PER_MILLI;
    static constexpr size_t FLOOD_READ = 64 * 1024;
    // The time one character takes on the wire; 0 until known.
    void SetCharacterTime(Nanos time) { characterTime_ = time; }

protected:
    int Fd() const { return fd_; }
    virtual size_t InputRoom() const = 0;
    virtual void OnInput(const uint8_t* bytes, size_t count) = 0;
    // The far end closed (error 0) or the descriptor failed (its errno).
    virtual void OnEnd(int error) = 0;
    // Called on every service, after input and output have moved.
    virtual void OnService() {}
    // The host's read and write, with errno set as a POSIX call sets it.
    virtual long ReadSome(uint8_t* bytes, size_t count);
    virtual long WriteSome(const uint8_t* bytes, size_t count);
    // What the kernel holds of what was written and has not sent, and what
    // the far end may not have yet (on a socket, also what is unacknowledged).
    virtual size_t KernelUnsent() const;
    virtual size_t KernelUndelivered() const { return KernelUnsent(); }

private:
    // True when something was read.
    bool ReadInput();
    // What the next read may ask for: the owner's room, or while it is full
    // what a flood's look has left to read.
    size_t ReadLimit(size_t floodLeft) const;
    void Flush();
    void End(int error);

    // What the wire still carries of what was written, at its character time.
    size_t OnTheWire() const;

    int fd_;
    // What the pacer waits on: the descriptor itself, or on Windows (where
    // the descriptor is a socket) an event the socket signals.
    WaitHandle wake_;
    bool ended_ = false;
    std::vector<uint8_t> output_;
    std::vector<bool> isCharacter_;  // for each byte of output_
    size_t queuedCharacters_ = 0;
    Nanos characterTime_ = 0;
    Nanos wireFreeAt_ = 0;
    Nanos lineChangedAt_ = 0;
    // The kernel's unsent bytes as the last service found them: they only
    // go down until the next write, which the own queue counts till then.
    size_t kernelUnsent_ = 0;
    size_t peakBacklog_ = 0;
    size_t dropped_ = 0;  // queued when the descriptor ended
    bool refused_ = false;
    Nanos refusedSince_ = 0;
    bool stalled_ = false;
    bool dropsWhenFull_ = false;
    // The owner was full at the last read: the next look is not before nextLook_.
    bool full_ = false;
    Nanos nextLook_ = 0;
};
