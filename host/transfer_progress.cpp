#include "host/transfer_progress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "emulator/host_files.h"
#include "host/shown_text.h"
#include "host/stop_signals.h"
#include "protocol/file_upload.h"

namespace {

constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t KEY_SKIP = 'S';
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t END_OF_FILE = 0x1A;
constexpr const char* SIGNATURE = "QDK";
// The longest header line a data stream skips before its data.
constexpr size_t HEADER_LINE_LIMIT = 255;
constexpr uint64_t KIB = 1024;
// What the program prints for each packet the organiser took.
constexpr char PROGRESS_MARK = '.';

constexpr uint64_t MIB = 1024 * KIB;
// Sizes from here on are given in MiB.
constexpr uint64_t MIB_FROM = 10 * MIB;
constexpr uint64_t SECONDS_PER_HOUR = 3600;
constexpr const char* GAP = "  ";
// Said once Ctrl-Z has been pressed during a transfer.
constexpr const char* STOP_WAITS = "Ctrl-Z: stopping when this transfer ends";

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += GAP;
        text += part;
    }
    return text;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a data stream puts on the cable for a transfer file of these bytes:
// the data after the header line, a final 1Ah of its own dropped, and the
// closing 1Ah.
uint64_t StreamBytes(const std::string& path, uint64_t size) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    char head[HEADER_LINE_LIMIT];
    file.read(head, sizeof head);
    const size_t got = static_cast<size_t>(file.gcount());
    size_t header = got;
    for (size_t i = 0; i < got; ++i) {
        if (static_cast<uint8_t>(head[i]) == LINE_FEED) {
            header = i + 1;
            break;
        }
    }
    file.clear();
    file.seekg(-1, std::ios::end);
    const bool endsInEof = size > header && file.get() == END_OF_FILE;
    return size - header - (endsInEof ? 1 : 0) + 1;
}

bool IsTransferFile(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    char head[3] = {};
    file.read(head, sizeof head);
    return std::string(head, static_cast<size_t>(file.gcount())) == SIGNATURE;
}

}  // namespace

std::string StatusBytes(uint64_t n) {
    char text[32];
    if (n < KIB) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    else if (n < MIB_FROM) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / KIB);
    else std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / MIB);
    return text;
}

std::string StatusDuration(uint64_t seconds) {
    char text[32];
    const auto s = static_cast<unsigned long long>(seconds);
    if (seconds < SECONDS_PER_HOUR) std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

TransferProgress::TransferProgress(const LineWatch& line, HostConsole& console, ProgressSettings settings)
    : line_(line), console_(console), settings_(std::move(settings)) {}

void TransferProgress::Opened(uint16_t handle, const std::string& hostPath) {
    if (!transferring_ || sending_) return;
    std::error_code failure;
    const auto size = static_cast<uint64_t>(std::filesystem::file_size(Utf8Path(hostPath), failure));
    if (failure) return;
    Sending s;
    s.handle = handle;
    s.name = EscapedControls(Utf8Name(Utf8Path(hostPath).filename()));
    s.stream = IsTransferFile(hostPath);
    s.total = s.stream ? StreamBytes(hostPath, size) : size;
    s.packetsTotal = static_cast<uint32_t>((size + UPLOAD_CHUNK - 1) / UPLOAD_CHUNK);
    s.sentBefore = line_.BytesSent();
    s.refusalsBefore = line_.Refusals();
    s.startedWall = settings_.wallNow();
    s.stoppedBefore = settings_.stoppedTime();
    sending_ = s;
    nextDraw_ = settings_.wallNow() + REDRAW_INTERVAL;
}

void TransferProgress::ProgramWrote(const char* bytes, size_t length) {
    if (!sending_ || sending_->stream) return;
    sending_->packets += static_cast<uint32_t>(std::count(bytes, bytes + length, PROGRESS_MARK));
}

void TransferProgress::Closed(uint16_t handle) {
    if (!sending_ || sending_->handle != handle) return;
    sending_.reset();
    console_.ClearStatus();
}

void TransferProgress::KeyWaited(uint8_t key) {
    const uint8_t upper = key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
    transferring_ = upper == KEY_RETURN;
    if (upper == KEY_RETURN) ++started_;
    if (upper == KEY_SKIP) ++skipped_;
    if (upper == Keyboard::ESC) {
        stoppedAtPrompt_ = true;
        if (settings_.stopReason) stopReason_ = settings_.stopReason();
    }
}

uint64_t TransferProgress::Done() const {
    const uint64_t done =
        sending_->stream ? line_.BytesSent() - sending_->sentBefore : uint64_t{sending_->packets} * UPLOAD_CHUNK;
    return std::min(done, sending_->total);
}

// The parts of the line, and the order they give way in on a narrow row:
// the packets, the rate, the bytes, and then the name is cut; the share and
// the time left always stay, and so does a Ctrl-Z waiting for the transfer's
// end. Rate and time left are in wall time, the time the user waits,
// whatever the machine's clock does, less any time the process was stopped.
std::string TransferProgress::Status(size_t width) const {
    const Sending& s = *sending_;
    const uint64_t done = Done();
    std::string packets;
    if (!s.stream) {
        packets = std::to_string(s.packets) + " of " + Plural(s.packetsTotal, "packet", "packets") + ", " +
                  Plural(line_.Refusals() - s.refusalsBefore, "retry", "retries");
    }
    std::string bytes = StatusBytes(done) + " of " + StatusBytes(s.total);
    const std::string share = s.total > 0 ? std::to_string(done * 100 / s.total) + "%" : "";
    const double seconds = std::chrono::duration<double>(settings_.wallNow() - s.startedWall).count() -
                           static_cast<double>(settings_.stoppedTime() - s.stoppedBefore) / NANOS_PER_SECOND;
    std::string rate, left = Waiting();
    if (seconds > 0 && done > 0 && left.empty()) {
        const double perSecond = static_cast<double>(done) / seconds;
        rate = StatusBytes(static_cast<uint64_t>(perSecond)) + "/s";
        left = StatusDuration(static_cast<uint64_t>(static_cast<double>(s.total - done) / perSecond + 0.5)) + " left";
    }
    const std::string stopWaits = StopWaiting() ? STOP_WAITS : "";
    for (std::string* givesWay : {&packets, &rate, &bytes}) {
        if (CellsOf(Joined({s.name, packets, bytes, share, rate, left, stopWaits})) <= width) break;
        givesWay->clear();
    }
    const std::string rest = Joined({packets, bytes, share, rate, left, stopWaits});
    const size_t room = width > CellsOf(rest) + 2 ? width - CellsOf(rest) - 2 : 1;
    return Joined({FitCells(s.name, room), rest});
}

std::string TransferProgress::Waiting() const {
    const auto seconds = [](Nanos time) { return std::to_string(time / NANOS_PER_SECOND) + " s"; };
    if (line_.CtsOffFor() >= WAIT_SHOWN) return "waiting for the organiser: CTS off " + seconds(line_.CtsOffFor());
    if (line_.QuietFor() < WAIT_SHOWN) return "";
    return (sending_->stream ? "nothing sent for " : "no answer for ") + seconds(line_.QuietFor());
}

void TransferProgress::Tick() {
    NoteRunning();
    if (!sending_ || !settings_.statusLine) return;
    const auto now = settings_.wallNow();
    if (now < nextDraw_ && StopWaiting() == stopWaitShown_) return;
    stopWaitShown_ = StopWaiting();
    nextDraw_ = now + REDRAW_INTERVAL;
    console_.ShowStatus(Status(console_.StatusWidth()));
}

// At a terminal the summary is always given; elsewhere only when a file
// was not sent for a reason other than S at its prompt.
void TransferProgress::Finish(int exitCode) {
    console_.ClearStatus();
    if (!settings_.summary) return;
    const uint32_t failed = exitCode != 0 && transferring_ ? 1 : 0;
    const uint32_t refused = stoppedAtPrompt_ && stopReason_.empty() ? 1 : 0;
    const uint32_t offered = started_ + skipped_ + refused;
    const size_t notOffered = settings_.fileCount > offered ? settings_.fileCount - offered : 0;
    if (!settings_.atTerminal && failed + refused + notOffered == 0) return;
    std::string text = std::to_string(started_ - failed) + " sent";
    if (settings_.atTerminal) text += " " + settings_.target;
    if (skipped_ > 0) text += ", " + std::to_string(skipped_) + " skipped";
    if (failed > 0) text += ", 1 failed";
    if (refused > 0) text += ", 1 refused at its prompt (ESC)";
    if (notOffered > 0) {
        text += ", " + std::to_string(notOffered) + " not offered";
        if (!stopReason_.empty()) text += " (" + stopReason_ + ")";
    }
    console_.Message(text);
}
