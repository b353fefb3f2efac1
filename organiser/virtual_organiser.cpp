#include "organiser/virtual_organiser.h"

#include <cstdio>

#include "link/control_bytes.h"
#include "organiser/pc_link_packet.h"
#include "organiser/pc_link_session.h"

// What a session sees of the organiser's side of the cable.
class VirtualOrganiser::Port : public OrganiserPort {
public:
    explicit Port(VirtualOrganiser& owner) : owner_(owner) {}
    void Send(const uint8_t* bytes, size_t count, Nanos delay) override { owner_.Send(bytes, count, delay); }
    Nanos Now() const override { return owner_.clock_->Now(); }
    void After(Nanos delay, std::function<void()> action) override { owner_.After(delay, std::move(action)); }

private:
    VirtualOrganiser& owner_;
};

VirtualOrganiser::VirtualOrganiser(const OrganiserSettings& settings)
    : settings_(settings),
      store_(settings.folder),
      format_(MakeFrameFormat(ORGANISER_BITS_PER_SECOND, 8, Parity::None, 1)),
      sessionPort_(std::make_unique<Port>(*this)) {}

VirtualOrganiser::~VirtualOrganiser() {
    if (port_ != nullptr) Stop();
}

void VirtualOrganiser::Stop() {
    if (stoppedForGood_) return;
    stoppedForGood_ = true;
    port_->onTransmit = nullptr;
    port_->onModemOutputs = nullptr;
    closing_ = false;
    EndCancelHold();
    while (!input_.empty()) {
        const Arrival arrival = input_.front();
        input_.pop_front();
        Take(arrival);
    }
    if (TransferUnderWay()) FinishTransfer("the organiser stopped");
}

void VirtualOrganiser::Attach(SerialLineSide& port, Clock& clock) {
    port_ = &port;
    clock_ = &clock;
    consumeTimer_ = std::make_unique<Timer>(clock, [this] { ConsumeNext(); });
    consumeTimer_->SetDeferrable();
    sendTimer_ = std::make_unique<Timer>(clock, [this] { SendNext(); });
    ctsTimer_ = std::make_unique<Timer>(clock, [this] {
        ctsDropped_ = false;
        UpdateRts();
    });
    sessionTimer_ = std::make_unique<Timer>(clock, [this] {
        std::function<void()> action = std::move(sessionAction_);
        sessionAction_ = nullptr;
        if (action) action();
    });
    closeTimer_ = std::make_unique<Timer>(clock, [this] {
        closing_ = false;
        if (!input_.empty() && !consumeTimer_->Armed()) consumeTimer_->ArmIn(byteTime_);
        UpdateRts();
    });
    releaseTimer_ = std::make_unique<Timer>(clock, [this] { OnReleaseTimer(); });
    cancelTimer_ = std::make_unique<Timer>(clock, [this] { EndCancelHold(); });
    port.onTransmit = [this](uint8_t data, const FrameFormat& sentWith) { OnCharacter(data, sentWith); };
    dtr_ = port.Outputs().dtr;
    port.onModemOutputs = [this](const ModemOutputs& outputs) { OnModemOutputs(outputs); };
    PushModemLines();
}

void VirtualOrganiser::OnCharacter(uint8_t data, const FrameFormat& sentWith) {
    const SampledCharacter sampled = SampleCharacter(data, sentWith, format_);
    if (sampled.framingError || sampled.parityError) ++lineErrors_;
    if (stopped_ || input_.size() >= ORGANISER_INPUT_SIZE) {
        ++overruns_;
        return;
    }
    if (afterCancel_ != AfterCancel::No) {
        DropAfterCancel();
        return;
    }
    if (settings_.watchCts) ctsWatch_.Arrived();
    input_.push_back(Arrival{clock_->Now(), sampled.data});
    ++bytesReceived_;
    NoteFaults();
    if (!closing_ && !consumeTimer_->Armed()) consumeTimer_->ArmIn(byteTime_);
    UpdateRts();
}

void VirtualOrganiser::NoteFaults() {
    const OrganiserFaults& f = settings_.faults;
    if (f.ctsDropAfter && bytesReceived_ == *f.ctsDropAfter) {
        ctsDropped_ = true;
        ctsTimer_->ArmIn(static_cast<Nanos>(f.ctsDropMs) * NANOS_PER_MILLI);
    }
    if (f.stopAfter && bytesReceived_ >= *f.stopAfter) stopped_ = true;
    if (f.cancelAfter && bytesReceived_ == *f.cancelAfter) Cancel("the cancel key");
}

// The PC's port opening or closing.
void VirtualOrganiser::OnModemOutputs(const ModemOutputs& outputs) {
    if (outputs.dtr == dtr_) return;
    dtr_ = outputs.dtr;
    PcChanged(dtr_ ? "the PC's port opened" : "the PC's port closed");
}

void VirtualOrganiser::PcChanged(const std::string& why) {
    EndTransfer(why);
    EndCancelHold();
}

void VirtualOrganiser::EndTransfer(const std::string& why) {
    if (!input_.empty()) {
        input_.push_back(Arrival{clock_->Now(), END_MARK});
        endReasons_.push_back(why);
    } else if (TransferUnderWay()) {
        CloseTransfer(why);
    }
}

bool VirtualOrganiser::Cancel(const std::string& why) {
    const bool underWay = TransferUnderWay() || !input_.empty();
    EndTransfer(why);
    if (underWay) {
        afterCancel_ = AfterCancel::Listening;
        cancelTimer_->ArmIn(CANCEL_LISTEN_TIME);
    }
    return underWay;
}

// A byte after the cancel key: the PC sends on, and is held off until it
// gives up.
void VirtualOrganiser::DropAfterCancel() {
    ++droppedAfterCancel_;
    if (afterCancel_ != AfterCancel::Listening) return;
    afterCancel_ = AfterCancel::Holding;
    cancelTimer_->ArmIn(CANCEL_HOLD_TIME);
    store_.NoteHeldAfterCancel(CANCEL_HOLD_TIME / NANOS_PER_SECOND);
    UpdateRts();
}

void VirtualOrganiser::EndCancelHold() {
    if (afterCancel_ == AfterCancel::No) return;
    afterCancel_ = AfterCancel::No;
    cancelTimer_->Disarm();
    if (droppedAfterCancel_ != 0) store_.NoteDroppedAfterCancel(droppedAfterCancel_);
    droppedAfterCancel_ = 0;
    if (!stoppedForGood_) UpdateRts();
}

void VirtualOrganiser::ConsumeNext() {
    if (input_.empty() || closing_) return;
    const Arrival arrival = input_.front();
    input_.pop_front();
    Take(arrival);
    if (!input_.empty() && !closing_) consumeTimer_->ArmIn(byteTime_);
    UpdateRts();
}

void VirtualOrganiser::Take(const Arrival& arrival) {
    if (arrival.byte != END_MARK) {
        Dispatch(static_cast<uint8_t>(arrival.byte));
        RearmRelease();
        return;
    }
    const std::string why = endReasons_.front();
    endReasons_.pop_front();
    if (TransferUnderWay()) CloseTransfer(why);
}

void VirtualOrganiser::Dispatch(uint8_t byte) {
    if (holdingHead_) {
        head_.push_back(byte);
        if (head_.size() == PC_LINK_HEAD_LENGTH) DecideFromHead();
        return;
    }
    if (session_ == nullptr) {
        StartTransfer(byte);
    } else {
        session_->OnByte(byte);
    }
    if (session_ != nullptr && session_->Ended()) CloseTransfer("the link was cancelled");
}

void VirtualOrganiser::StartTransfer(uint8_t byte) {
    const OrganiserState state = settings_.state;
    if (state == OrganiserState::Link) {
        StartPcLink();
        session_->OnByte(byte);
    } else if (state == OrganiserState::Auto && byte == SOH) {
        holdingHead_ = true;
        head_.assign(1, byte);
    } else {
        StartStream();
        session_->OnByte(byte);
    }
}

// Bytes of the head that come after the session it opened has ended (a
// stream "01 1A ...") begin the next transfer, once this one is closed.
void VirtualOrganiser::DecideFromHead() {
    holdingHead_ = false;
    if (OpensPcLinkRun(head_)) {
        StartPcLink();
    } else {
        StartStream();
    }
    Bytes head;
    head.swap(head_);
    for (size_t i = 0; i < head.size(); ++i) {
        Dispatch(head[i]);
        if (!closing_) continue;
        for (size_t rest = head.size(); rest > i + 1; --rest) input_.push_front(Arrival{clock_->Now(), head[rest - 1]});
        return;
    }
}

void VirtualOrganiser::StartStream() {
    auto stream = std::make_unique<ReceiveSession>(store_);
    stream_ = stream.get();
    session_ = std::move(stream);
}

void VirtualOrganiser::StartPcLink() {
    store_.BeginRun();
    session_ = MakePcLinkSession(*sessionPort_, store_, settings_.faults);
}

void VirtualOrganiser::CloseTransfer(const std::string& why) {
    FinishTransfer(why);
    if (stoppedForGood_) return;
    closing_ = true;
    closeTimer_->ArmIn(TRANSFER_CLOSE_TIME);
    UpdateRts();
}

void VirtualOrganiser::FinishTransfer(const std::string& why) {
    if (stream_ != nullptr && !stream_->Ended() && store_.StreamInProgress()) store_.EndIncompleteStream(why);
    else if (holdingHead_ && !head_.empty()) store_.KeepIncompleteStream(head_, why);
    if (store_.RunInProgress()) store_.AbortRun(why);
    holdingHead_ = false;
    head_.clear();
    stream_ = nullptr;
    session_.reset();
    sessionTimer_->Disarm();
    sessionAction_ = nullptr;
    releaseTimer_->Disarm();
}

void VirtualOrganiser::OnReleaseTimer() {
    if (!TransferUnderWay()) return;
    char why[64];
    std::snprintf(why, sizeof why, "released after %g s of quiet",
                  static_cast<double>(settings_.releaseTime) / NANOS_PER_SECOND);
    EndTransfer(why);
}

// Quiet counts while a transfer is under way and CTS is on: the PC may wait
// out a spell of CTS off for a minute.
void VirtualOrganiser::RearmRelease() {
    if (TransferUnderWay() && rts_ && !stoppedForGood_) releaseTimer_->ArmIn(settings_.releaseTime);
    else releaseTimer_->Disarm();
}

void VirtualOrganiser::Send(const uint8_t* bytes, size_t count, Nanos delay) {
    if (count == 0) return;
    output_.insert(output_.end(), bytes, bytes + count);
    if (!sendTimer_->Armed()) sendTimer_->ArmIn(delay + format_.FrameTime());
}

void VirtualOrganiser::SendNext() {
    if (output_.empty()) return;
    const uint8_t byte = output_.front();
    output_.pop_front();
    port_->ReceiveCharacter(byte, format_);
    if (!output_.empty()) sendTimer_->ArmIn(format_.FrameTime());
    RearmRelease();
}

void VirtualOrganiser::After(Nanos delay, std::function<void()> action) {
    sessionAction_ = std::move(action);
    sessionTimer_->ArmIn(delay);
}

bool VirtualOrganiser::RtsWanted() const {
    return !settings_.faults.noCts && !ctsDropped_ && !stopped_ && !pacedOff_ && !closing_ &&
           afterCancel_ != AfterCancel::Holding;
}

void VirtualOrganiser::UpdateRts() {
    if (input_.size() >= ORGANISER_INPUT_STOP) pacedOff_ = true;
    if (input_.size() < ORGANISER_INPUT_RESUME) pacedOff_ = false;
    if (RtsWanted() != rts_) PushModemLines();
}

// Its RTS drives our CTS; its DTR our DSR and DCD (always on: it is there).
void VirtualOrganiser::PushModemLines() {
    rts_ = RtsWanted();
    const size_t against = ctsWatch_.Set(rts_);
    if (against != 0) store_.NoteSentWithCtsOff(against);
    port_->SetModemInputs(ModemInputs{rts_, true, true, false});
    RearmRelease();
}
