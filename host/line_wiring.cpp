#include "host/line_wiring.h"

#include <cerrno>
#include <cstring>

#include "emulator/host_files.h"
#include "emulator/written_file.h"
#include "host/host_console.h"
#include "host/organiser_log.h"
#include "host/real_line.h"
#include "lines/capture.h"
#include "organiser/virtual_organiser.h"

WiredLine::~WiredLine() { Close(); }

std::optional<std::string> WiredLine::Close() {
    // The lines talk to the port through the taps: they go first, then the
    // taps, outermost last.
    organiser_.reset();
    realLine_.reset();
    int failure = capture_ ? capture_->WriteError() : 0;
    capture_.reset();
    watch_.reset();
    if (captureFile_ == nullptr) return std::nullopt;
    failure = CloseWritten(captureFile_, failure);
    captureFile_ = nullptr;
    if (failure == 0) return std::nullopt;
    return IncompleteWrite("the capture " + capturePath_, failure);
}

bool WiredLine::StopOrganiser() {
    if (organiser_) organiser_->Stop();
    return lost_;
}

RealTimePacer* WiredLine::Pacer() const { return realLine_ ? &realLine_->Pacer() : nullptr; }

bool WiredLine::Drain() { return !realLine_ || realLine_->Drain(); }

std::unique_ptr<WiredLine> WireLine(Machine& machine, const HostOptions& options, LineObserver& observer,
                                    std::string& error, const ReadyWait& wait) {
    SerialLineSide* port = machine.SerialPort(0);
    if (port == nullptr) {
        error = "the emulated machine has no COM1";
        return nullptr;
    }
    std::unique_ptr<WiredLine> wired(new WiredLine);
    Line* line = nullptr;
    if (IsRealLineSpec(options.line)) {
        wired->realLine_ = RealLine::Open(options.line, machine, error, wait);
        if (!wired->realLine_) return nullptr;
        line = &wired->realLine_->GetLine();
    } else {
        wired->organiser_ = std::make_unique<VirtualOrganiser>(OrganiserSettings{options.organiserDir, options.faults});
        error = wired->organiser_->Store().FolderError();
        if (!error.empty()) return nullptr;
        // Only what it could not keep is said: the program itself tells what was sent.
        wired->organiser_->OnStoreRecord([raw = wired.get()](const StoreRecord& r) {
            if (r.result.rfind(LOST_RESULT, 0) != 0) return;
            raw->lost_ = true;
            if (raw->onLoss) raw->onLoss("the built-in organiser: " + LogLine(r));
        });
        line = wired->organiser_.get();
    }
    if (!options.captureFile.empty()) {
        // Binary: records end in LF on every host.
        wired->captureFile_ = OpenHostFile(Utf8Path(options.captureFile), "wb");
        wired->capturePath_ = options.captureFile;
        if (wired->captureFile_ == nullptr) {
            error = "cannot write " + options.captureFile + ": " + std::strerror(errno);
            return nullptr;
        }
        wired->capture_ = std::make_unique<CaptureLine>(*line, wired->captureFile_);
        line = wired->capture_.get();
    }
    wired->watch_ = std::make_unique<TappedLine>(*line, observer);
    wired->watch_->Attach(*port, machine.GetClock());
    return wired;
}
