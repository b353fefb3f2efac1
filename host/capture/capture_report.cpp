#include "host/capture/capture_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "host/capture/capture_events.h"
#include "lines/capture_records.h"

namespace {

// One character at the program's fixed 9600 bit/s, 8N1: ten bits.
constexpr int64_t CHARACTER_MICROS = 10'000'000 / 9600;
// A stream's 1Ah followed by this long a quiet, with no modem-line change,
// ended the stream: more than the program's own pauses between bytes.
constexpr int64_t STREAM_END_QUIET_MICROS = 5'000;
// Bytes that may end on the line after CTS fell: the UART's holding and
// shift registers were already loaded.
constexpr uint64_t CTS_IN_FLIGHT = 2;
// CTS off this long at the end of a failed transfer is named as its cause
// (the PC's own send waits give up after two seconds and after a minute).
constexpr int64_t LONG_CTS_OFF_MICROS = 1'000'000;

std::string Seconds(int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(micros) / 1e6);
    return text;
}

// Short spells as milliseconds, longer ones as seconds.
std::string Span(int64_t micros) {
    if (micros < 1'000'000) return std::to_string((micros + 500) / 1000) + " ms";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(micros) / 1e6);
    return text;
}

std::string OnOff(bool on) { return on ? "on" : "off"; }

// A run that needed packets sent again is clean, but not plainly so.
std::string CleanWord(uint32_t retries) {
    if (retries == 0) return "clean: ";
    return "clean after " + std::to_string(retries) + (retries == 1 ? " retry: " : " retries: ");
}

class Reader {
public:
    std::string Run(std::string_view text);

private:
    void Take(const CaptureRecord& record);
    bool StartsNewTransfer(bool fromPc) const;
    void TakeByte(const CaptureRecord& record);
    void TakePcLines(const CaptureRecord& record);
    void TakeFarLines(const CaptureRecord& record);
    void NoteSuccessor(bool fromPc);
    void NoteAgainstCts();
    void StartSession(int64_t at);
    void EndSession(int64_t at);
    void Announce();
    void FlushStream();
    void Print(int64_t at, const char* side, const std::string& what);
    std::string QuietNote(int64_t at);

    std::string out_;
    int64_t now_ = 0;
    std::optional<int64_t> lastByteEnd_;
    bool lineChangeSinceByte_ = false;
    std::string quietBefore_[2];  // the PC's and the far end's packet in progress

    // The PC's modem outputs and the far end's lines, once seen.
    std::optional<CaptureRecord> pcLines_;
    std::optional<CaptureRecord> farLines_;
    int64_t ctsOffSince_ = 0;
    uint64_t sentWhileCtsOff_ = 0;

    bool sessionOpen_ = false;
    int64_t sessionStart_ = 0;
    size_t sessions_ = 0;
    bool announced_ = false;
    SessionReading session_;

    // The open run of stream bytes.
    uint64_t runBytes_ = 0;
    int64_t runStart_ = 0;
    std::string runQuiet_;

    std::string failure_;
    std::vector<std::string> cleanRuns_;
    uint32_t retries_ = 0;  // in the clean runs
};

std::string Reader::Run(std::string_view text) {
    const CaptureRecords parsed = ParseCapture(text);
    if (parsed.badLines > 0)
        out_ += std::to_string(parsed.badLines) +
                " line(s) are not capture records and were skipped (the first: line " +
                std::to_string(parsed.firstBadLine) + ")\n";
    for (const CaptureRecord& record : parsed.records) Take(record);
    if (session_.Started()) EndSession(now_);
    std::string diagnosis;
    if (!failure_.empty()) diagnosis = failure_;
    else if (cleanRuns_.empty()) diagnosis = "nothing crossed the line";
    else
        for (size_t i = 0; i < cleanRuns_.size(); ++i)
            diagnosis += (i > 0 ? "; " : CleanWord(retries_)) + cleanRuns_[i];
    out_ += "diagnosis: " + diagnosis + "\n";
    return out_;
}

void Reader::Take(const CaptureRecord& record) {
    now_ = std::max(now_, record.micros);
    switch (record.kind) {
        case CaptureKind::ToFar:
        case CaptureKind::FromFar: TakeByte(record); break;
        case CaptureKind::PcLines: TakePcLines(record); break;
        case CaptureKind::FarLines: TakeFarLines(record); break;
        case CaptureKind::End:
            FlushStream();
            NoteAgainstCts();
            if (session_.Started()) EndSession(now_);
            Print(now_, "", "end of the capture");
            break;
    }
}

void Reader::Print(int64_t at, const char* side, const std::string& what) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%10s s  %-5s", Seconds(at).c_str(), side);
    out_ += stamp + what + "\n";
}

// "(after N ms quiet)" when the line was idle for more than a character
// time before the byte that ends at at, and no modem-line change explains it.
std::string Reader::QuietNote(int64_t at) {
    std::string note;
    if (lastByteEnd_ && !lineChangeSinceByte_) {
        const int64_t idle = at - CHARACTER_MICROS - *lastByteEnd_;
        if (idle > CHARACTER_MICROS) note = " (after " + Span(idle) + " quiet)";
    }
    lastByteEnd_ = at;
    lineChangeSinceByte_ = false;
    return note;
}

// Without a DTR change between them (a PC/AT leaves DTR on), transfers are
// told apart by how the one before ended.
bool Reader::StartsNewTransfer(bool fromPc) const {
    if (!fromPc || !session_.Complete()) return false;
    if (!session_.IsStream()) return true;
    return !lineChangeSinceByte_ && lastByteEnd_ && now_ - CHARACTER_MICROS - *lastByteEnd_ > STREAM_END_QUIET_MICROS;
}

// The PC sent on soon after a stream's 1Ah, with no line change between:
// only the 1Ah tells the next stream from this one.
void Reader::NoteSuccessor(bool fromPc) {
    if (!fromPc || !session_.IsStream() || !session_.Complete() || StartsNewTransfer(fromPc) || !lastByteEnd_) return;
    const int64_t characters = (now_ - *lastByteEnd_ + CHARACTER_MICROS / 2) / CHARACTER_MICROS;
    FlushStream();
    Print(now_, "",
          "the next bytes followed the 1Ah within " + std::to_string(characters) +
              " character time(s): the organiser must split the streams at the 1Ah");
}

void Reader::NoteAgainstCts() {
    if (sentWhileCtsOff_ > CTS_IN_FLIGHT)
        Print(now_, "PC",
              std::to_string(sentWhileCtsOff_ - CTS_IN_FLIGHT) + " byte(s) sent while CTS was off (beyond the " +
                  std::to_string(CTS_IN_FLIGHT) + " already under way)");
    sentWhileCtsOff_ = 0;
}

void Reader::TakeByte(const CaptureRecord& record) {
    const bool fromPc = record.kind == CaptureKind::ToFar;
    if (fromPc && farLines_ && !farLines_->cts) ++sentWhileCtsOff_;
    NoteSuccessor(fromPc);
    if (StartsNewTransfer(fromPc)) EndSession(now_);
    if (!session_.Started()) StartSession(now_);
    Announce();
    const std::string quiet = QuietNote(now_);
    if (session_.IsStreamByte(fromPc, record.byte)) {
        if (!quiet.empty()) FlushStream();
        if (runBytes_ == 0) {
            runStart_ = now_;
            runQuiet_ = quiet;
        }
        ++runBytes_;
        session_.TakeStreamByte(record.byte, now_);
        return;
    }
    FlushStream();
    // A packet's quiet is the one before its first byte.
    std::string& startQuiet = quietBefore_[fromPc ? 0 : 1];
    if (!session_.InPacket(fromPc)) startQuiet = quiet;
    if (const std::optional<ProtocolEvent> event = session_.TakeByte(fromPc, record.byte, now_))
        Print(event->start, fromPc ? "PC" : "FAR", event->text + startQuiet);
}

void Reader::FlushStream() {
    if (runBytes_ == 0) return;
    Print(runStart_, "PC", "stream " + std::to_string(runBytes_) + " bytes" + runQuiet_);
    runBytes_ = 0;
}

void Reader::TakePcLines(const CaptureRecord& record) {
    FlushStream();
    std::string changes;
    if (!pcLines_ || pcLines_->dtr != record.dtr) changes += "DTR " + OnOff(record.dtr);
    if (!pcLines_ || pcLines_->rts != record.rts)
        changes += std::string(changes.empty() ? "" : ", ") + "RTS " + OnOff(record.rts);
    pcLines_ = record;
    if (changes.empty()) return;
    lineChangeSinceByte_ = true;
    Print(now_, "PC", changes);
    if (record.dtr && !sessionOpen_) {
        if (session_.Started()) EndSession(now_);
        sessionOpen_ = true;
        StartSession(now_);
    } else if (!record.dtr && sessionOpen_) {
        EndSession(now_);
    }
}

void Reader::TakeFarLines(const CaptureRecord& record) {
    FlushStream();
    std::string changes;
    const auto add = [&changes](const char* name, bool on, const std::string& more = "") {
        changes += std::string(changes.empty() ? "" : ", ") + name + " " + OnOff(on) + more;
    };
    const bool wasOn = !farLines_ || farLines_->cts;
    if (!farLines_ || farLines_->cts != record.cts)
        add("CTS", record.cts, farLines_ && record.cts ? " (off for " + Span(now_ - ctsOffSince_) + ")" : "");
    if (!farLines_ || farLines_->dsr != record.dsr) add("DSR", record.dsr);
    if (!farLines_ || farLines_->dcd != record.dcd) add("DCD", record.dcd);
    if (wasOn && !record.cts) ctsOffSince_ = now_;
    farLines_ = record;
    if (changes.empty()) return;
    if (record.cts) NoteAgainstCts();
    lineChangeSinceByte_ = true;
    Print(now_, "FAR", changes);
}

void Reader::StartSession(int64_t at) {
    session_ = SessionReading();
    session_.Start(at);
    sessionStart_ = at;
    lastByteEnd_.reset();
    announced_ = false;
}

// A transfer is numbered once something crosses the line, or when it ends
// in a failure with nothing sent.
void Reader::Announce() {
    if (announced_) return;
    announced_ = true;
    Print(sessionStart_, "", "transfer " + std::to_string(++sessions_));
}

void Reader::EndSession(int64_t at) {
    FlushStream();
    sessionOpen_ = false;
    const bool ctsOff = farLines_ && !farLines_->cts;
    const int64_t ctsOffFor = at - std::max(ctsOffSince_, sessionStart_);
    const bool longCtsOff = ctsOff && ctsOffFor >= LONG_CTS_OFF_MICROS;
    // A port opened and closed at once (as a PC-98 resets its USART) is no transfer.
    if (session_.Empty() && !longCtsOff) {
        session_ = SessionReading();
        return;
    }
    Announce();
    SessionEnd end = session_.End(at);
    for (const std::string& line : end.notes) Print(at, "", line);
    if (!end.failure.empty() && longCtsOff)
        end.failure =
            "CTS stayed off for " + Span(ctsOffFor) + " from " + Seconds(at - ctsOffFor) + " s; " + end.failure;
    if (!end.failure.empty() && failure_.empty()) failure_ = end.failure;
    if (end.failure.empty() && !end.clean.empty()) {
        cleanRuns_.push_back(end.clean);
        retries_ += end.retries;
    }
    session_ = SessionReading();
}

}  // namespace

std::string CaptureReport(std::string_view captureText) { return Reader().Run(captureText); }
