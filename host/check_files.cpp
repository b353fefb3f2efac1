#include "host/check_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/machine.h"
#include "host/console_encoding.h"
#include "host/file_scan.h"
#include "host/host_console.h"
#include "host/scratch_machine.h"
#include "host/shown_text.h"
#include "host/transfer_progress.h"
#include "platform/platform.h"
#include "protocol/file_upload.h"
#include "transfer/categories.h"
#include "transfer/header_block.h"
#include "transfer/main_sequence.h"
#include "transfer/transfer_header.h"
#include "transfer/transfer_job.h"
#include "transfer/validate.h"

namespace {

constexpr char TITLE_QUOTE = '"';
// Where a title begins on the header line: after QDK,L,"
constexpr size_t TITLE_START = SIGNATURE_LENGTH + 4;
constexpr char BELL = '\a';
constexpr uint8_t END_OF_FILE = 0x1A;
// Must match the line ShowTransferHeader prints around the display text, because Run searches for
// it to cut that text out.
const std::string RULE(50, '-');

// The whole title as written on the header line (the program keeps at most
// TITLE_AREA_SIZE - 1 bytes of it).
std::string WrittenTitle(const std::string& file) {
    if (file.size() < TITLE_START || file[SIGNATURE_LENGTH + 2] != ',' || file[SIGNATURE_LENGTH + 3] != TITLE_QUOTE)
        return "";
    const size_t end = file.find_first_of("\"\r\n", TITLE_START);
    return file.substr(TITLE_START, end == std::string::npos ? std::string::npos : end - TITLE_START);
}

constexpr double SECONDS_PER_MINUTE = 60;

// Under a minute in seconds and tenths; from a minute on as m:ss (h:mm:ss).
std::string Seconds(double seconds) {
    if (seconds >= SECONDS_PER_MINUTE) return StatusDuration(static_cast<uint64_t>(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

class FileCheck {
public:
    // With warnings, the report is not printed and its warnings are put there.
    FileCheck(const HostOptions& options, const std::string& dosName, std::vector<std::string>* warnings = nullptr);
    // Prints the report for the file; true when the program accepts it.
    bool Run();

private:
    bool Validate();
    void ReportHeader();
    void ReportDataFile();
    void ReportAddIn();
    double TrialTransferSeconds();
    void Say(const std::string& sjisText);
    void Warn(const std::string& text);

    std::string dosName_;
    bool utf8_;
    std::vector<std::string>* warnings_;
    ScratchMachine scratch_;
    uint64_t sent_ = 0;
    // Where the first 1Ah went, counting from 0: the organiser's stream ends there.
    std::optional<uint64_t> firstEndOfFile_;
    // In the emulated clock's nanoseconds; negative until a first byte is sent.
    int64_t firstSentAt_ = -1;
    int64_t lastSentAt_ = 0;
};

// A data stream is counted and not handed to the organiser, which would
// keep it all in memory; its CTS stays on. An add-in needs its answers.
FileCheck::FileCheck(const HostOptions& options, const std::string& dosName, std::vector<std::string>* warnings)
    : dosName_(dosName),
      utf8_(ResolveConsoleEncoding(options.encoding) == ConsoleEncoding::Utf8),
      warnings_(warnings),
      scratch_(options) {
    SerialLineSide& port = *scratch_.GetMachine().SerialPort(0);
    auto toOrganiser = port.onTransmit;
    port.onTransmit = [this, toOrganiser](uint8_t data, const FrameFormat& format) {
        const int64_t now = scratch_.GetMachine().GetClock().Now();
        if (firstSentAt_ < 0) firstSentAt_ = now;
        lastSentAt_ = now;
        if (data == END_OF_FILE && !firstEndOfFile_) firstEndOfFile_ = sent_;
        ++sent_;
        if (TransferJob.category == CATEGORY_ADDIN) toOrganiser(data, format);
    };
}

// What --check shows comes from the files: their control bytes are shown
// escaped, never sent to the terminal.
void FileCheck::Say(const std::string& sjisText) {
    if (warnings_ != nullptr) return;
    const std::string text = utf8_ ? EscapedControls(SjisToUtf8(sjisText), true) : EscapedSjis(sjisText, true);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The program's name lookup and validation pass, as they run before any
// transfer; their output is the verdict, printed as it is.
bool FileCheck::Validate() {
    TransferJob.files.clear();
    std::string programName = "HAKOBU";
    std::string fileName = dosName_;
    char* argv[] = {programName.data(), fileName.data(), nullptr};
    bool valid = false;
    try {
        CollectFileNames(2, argv);
        valid = ValidateTransferFiles() == 1;
    } catch (const ProgramExit&) {
        valid = false;
    }
    const std::string& name = valid ? TransferJob.files[0] : dosName_;
    Say(name + (valid ? ": accepted\n" : ": refused\n"));
    // The program's bell before its message is its own.
    std::string verdict = scratch_.TakeConsole();
    if (!verdict.empty() && verdict[0] == BELL && warnings_ == nullptr) {
        std::fputc(BELL, stdout);
        verdict.erase(0, 1);
    }
    Say(verdict);
    return valid;
}

void FileCheck::Warn(const std::string& text) {
    if (warnings_ == nullptr) Say("  warning: " + text + "\n");
    else warnings_->push_back(ShownSjis(TransferJob.files[0]) + ": " + text);
}

bool FileCheck::Run() {
    if (!Validate()) return false;
    ShowTransferHeader(0);
    const std::string block = scratch_.TakeConsole();
    ReportHeader();
    if (TransferJob.category == CATEGORY_ADDIN) {
        // The display text as the program shows it: between the block's two rules.
        const size_t from = block.find(RULE + "\n") + RULE.size() + 1;
        const size_t to = block.rfind(RULE + "\n");
        Say("  display text (" + TransferJob.displayFile + "):\n");
        std::string text = block.substr(from, to > from ? to - from : 0);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            Say("    " + text.substr(at, end - at) + "\n");
            at = end == std::string::npos ? text.size() : end + 1;
        }
        ReportAddIn();
    } else {
        ReportDataFile();
    }
    return true;
}

void FileCheck::ReportHeader() {
    const FileScan scan = ScanFile(TransferJob.files[0], WrittenTitle);
    const std::string written = WrittenTitle(scan.header);
    const uint8_t category = TransferJob.category;
    Say(std::string("  category: ") + CATEGORY_LETTERS[category] + " " + CategoryNames[category] + "\n");
    Say("  title: " + (written.empty() ? std::string("(none)") : written) + "\n");
    const bool runsOn = TITLE_START + written.size() == scan.header.size();
    const uint64_t titleBytes = written.size() + (runsOn ? scan.titleBeyondHeader : 0);
    if (written.size() > TransferJob.title.size() && !written.empty()) {
        Say("  shown as: " + TransferJob.title + "\n");
        Warn("the title has " + std::to_string(titleBytes) + " bytes and will be cut to " +
             std::to_string(TransferJob.title.size()));
    }
    if (scan.headerLength >= LINE_BUFFER_SIZE - 1) {
        const char* rest = category == CATEGORY_ADDIN ? "is read as the display file's name" : "is sent as data";
        Warn("the header line has " + std::to_string(scan.headerLength) + " bytes and the program reads " +
             std::to_string(LINE_BUFFER_SIZE - 1) + " of a line: the rest of it, line end included, " + rest);
    }
    if (scan.textLooksUtf8) Warn("the text is UTF-8, not Shift-JIS: the organiser will show it garbled");
}

// A trial run of the transfer against the in-memory organiser: the time
// from the first byte on the line to the last.
double FileCheck::TrialTransferSeconds() {
    SendFile(0);
    scratch_.TakeConsole();
    scratch_.GetMachine().GetClock().Advance(NANOS_PER_SECOND);
    if (firstSentAt_ < 0) return 0;
    return static_cast<double>(lastSentAt_ - firstSentAt_) / NANOS_PER_SECOND;
}

void FileCheck::ReportDataFile() {
    const double seconds = TrialTransferSeconds();
    const uint64_t data = sent_ > 0 ? sent_ - 1 : 0;  // the closing 1Ah is not data
    Say("  data: " + std::to_string(data) + " bytes, " + Seconds(seconds) + " at 9600 bit/s\n");
    if (firstEndOfFile_ && *firstEndOfFile_ < data)
        Warn("a 1Ah at data byte " + std::to_string(*firstEndOfFile_) + " ends the stream on the organiser: it keeps " +
             std::to_string(*firstEndOfFile_) + " of the " + std::to_string(data) + " bytes");
    const size_t lfAlone = ScanFile(TransferJob.files[0], WrittenTitle).lfAloneAfterHeader;
    if (lfAlone > 0)
        Warn(std::to_string(lfAlone) + " line(s) of the data end in LF alone; the organiser expects CR LF");
}

void FileCheck::ReportAddIn() {
    const StringList& names = TransferJob.addInFiles;
    if (ScanFile(TransferJob.displayFile, WrittenTitle).wholeLooksUtf8)
        Warn("the display text is UTF-8, not Shift-JIS: it will show garbled");
    for (size_t i = 0; i < names.size(); ++i) {
        const uint64_t size = ScanFile(names[i], WrittenTitle).size;
        // Rounds up: one byte more than a full chunk makes two packets, and an empty file makes
        // none.
        const size_t packets = (size + UPLOAD_CHUNK - 1) / UPLOAD_CHUNK;
        Say("  upload: " + names[i] + ", " + std::to_string(size) + " bytes, " + std::to_string(packets) +
            " data packet(s)\n");
    }
    if (names.size() == 0) Say("  upload: no files (only the link end is sent)\n");
    Say("  time: " + Seconds(TrialTransferSeconds()) + " at 9600 bit/s (with the virtual organiser's answers)\n");
}

}  // namespace

std::vector<std::string> TransferFileWarnings(const HostOptions& options, const std::vector<std::string>& dosNames) {
    std::vector<std::string> warnings;
    for (size_t i = dosNames.size() - 1; i >= 1; --i) FileCheck(options, dosNames[i], &warnings).Run();
    return warnings;
}

int CheckTransferFiles(const HostOptions& options, const std::vector<std::string>& dosNames) {
    bool allAccepted = true;
    // Entry 0 is skipped, as the program name is in an argv.
    for (size_t i = 1; i < dosNames.size(); ++i) {
        // Lives for one pass of the loop, so its destructor unbinds its machine before the next
        // check binds another.
        FileCheck check(options, dosNames[i]);
        // Run stands first so that a refused file does not keep later ones from being checked.
        allAccepted = check.Run() && allAccepted;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // ferror may report an older write whose errno is gone, so a general I/O error fills in
        // for zero.
        const int failure = errno != 0 ? errno : EIO;
        HostMessage(std::string("cannot write the verdicts: ") + std::strerror(failure));
        return 1;
    }
    return allAccepted ? 0 : 1;
}
