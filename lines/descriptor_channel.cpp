#include "lines/descriptor_channel.h"

#include <algorithm>
#include <cerrno>

namespace {
constexpr size_t READ_CHUNK = 16 * 1024;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
}  // namespace

bool DescriptorChannel::Service() {
    const bool came = !ended_ && ReadInput();
    ServiceOutput();
    return came;
}

void DescriptorChannel::ServiceOutput() {
    if (!ended_) {
        Flush();
        // Only a line that paces a chip (its character time known) asks.
        if (characterTime_ > 0) kernelUnsent_ = KernelUnsent();
    }
    OnService();
}

size_t DescriptorChannel::ReadLimit(size_t floodLeft) const {
    const size_t room = InputRoom();
    return room > 0 || !dropsWhenFull_ ? room : floodLeft;
}

bool DescriptorChannel::ReadInput() {
    if (!WantsInput()) return false;
    uint8_t buffer[READ_CHUNK];
    bool came = false;
    size_t floodLeft = FLOOD_READ;
    for (size_t limit = ReadLimit(floodLeft); limit > 0 && !ended_; limit = ReadLimit(floodLeft)) {
        const size_t asked = std::min(limit, sizeof buffer);
        const long n = ReadSome(buffer, asked);
        if (n > 0) {
            floodLeft -= std::min(floodLeft, static_cast<size_t>(n));
            OnInput(buffer, static_cast<size_t>(n));
            came = true;
            // The kernel had no more (a flood is read on to its end).
            if (static_cast<size_t>(n) < asked && InputRoom() > 0) break;
            continue;
        }
        if (n < 0 && WouldBlock(errno)) break;
        End(n == 0 ? 0 : errno);
    }
    full_ = dropsWhenFull_ && !ended_ && InputRoom() == 0;
    if (full_) nextLook_ = WallNow() + FLOOD_LOOK;
    return came;
}

void DescriptorChannel::Send(const std::vector<uint8_t>& bytes, bool characters) {
    if (ended_) return;
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    isCharacter_.insert(isCharacter_.end(), bytes.size(), characters);
    if (characters) queuedCharacters_ += bytes.size();
}

void DescriptorChannel::Flush() {
    while (!output_.empty() && !ended_) {
        const long n = WriteSome(output_.data(), output_.size());
        if (n < 0) {
            if (!WouldBlock(errno)) End(errno);
            return;
        }
        const auto written = isCharacter_.begin() + n;
        const size_t characters = static_cast<size_t>(std::count(isCharacter_.begin(), written, true));
        output_.erase(output_.begin(), output_.begin() + n);
        isCharacter_.erase(isCharacter_.begin(), written);
        queuedCharacters_ -= characters;
        if (characters > 0)
            wireFreeAt_ = std::max(wireFreeAt_, WallNow()) + static_cast<Nanos>(characters) * characterTime_;
    }
}

size_t DescriptorChannel::OnTheWire() const {
    const Nanos left = wireFreeAt_ - WallNow();
    return left > 0 && characterTime_ > 0 ? static_cast<size_t>((left + characterTime_ - 1) / characterTime_) : 0;
}

size_t DescriptorChannel::Backlog() const {
    if (ended_) return 0;
    return queuedCharacters_ + std::max(kernelUnsent_, OnTheWire());
}

bool DescriptorChannel::TakesCharacter() {
    if (ended_) {
        ++dropped_;
        return true;
    }
    const size_t backlog = Backlog();
    const bool room = backlog < RealTimePacer::LINE_SLACK;
    const Nanos now = WallNow();
    if (room || !refused_) refusedSince_ = now;
    stalled_ = !room && (stalled_ || now - refusedSince_ >= LINE_STALL);
    refused_ = !room && !stalled_;
    if (refused_) return false;
    if (room) peakBacklog_ = std::max(peakBacklog_, backlog + 1);
    return true;
}

void DescriptorChannel::End(int error) {
    ended_ = true;
    dropped_ += queuedCharacters_;
    output_.clear();
    isCharacter_.clear();
    queuedCharacters_ = 0;
    OnEnd(error);
}
