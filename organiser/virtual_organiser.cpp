#include "organiser/virtual_organiser.h"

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

// What it had taken in is read, and a transfer left unfinished ends here.
VirtualOrganiser::~VirtualOrganiser() {
    if (port_ == nullptr) return;
    port_->onTransmit = nullptr;
    port_->onModemOutputs = nullptr;
    while (!input_.empty()) {
        const Arrival arrival = input_.front();
        input_.pop_front();
        Take(arrival);
    }
    FinishTransfer();
}

void VirtualOrganiser::Attach(SerialLineSide& port, Clock& clock) {
    port_ = &port;
    clock_ = &clock;
    consumeTimer_ = std::make_unique<Timer>(clock, [this] { ConsumeNext(); });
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
    input_.push_back(Arrival{clock_->Now(), sampled.data});
    ++bytesReceived_;
    NoteFaults();
    if (!consumeTimer_->Armed()) consumeTimer_->ArmIn(byteTime_);
    UpdateRts();
}

void VirtualOrganiser::NoteFaults() {
    const OrganiserFaults& f = settings_.faults;
    if (f.ctsDropAfter && bytesReceived_ == *f.ctsDropAfter) {
        ctsDropped_ = true;
        ctsTimer_->ArmIn(static_cast<Nanos>(f.ctsDropMs) * NANOS_PER_MILLI);
    }
    if (f.stopAfter && bytesReceived_ >= *f.stopAfter) stopped_ = true;
}

// The PC's port opening or closing.
void VirtualOrganiser::OnModemOutputs(const ModemOutputs& outputs) {
    if (outputs.dtr == dtr_) return;
    dtr_ = outputs.dtr;
    EndTransfer();
}

void VirtualOrganiser::EndTransfer() {
    if (input_.empty()) {
        FinishTransfer();
        return;
    }
    input_.push_back(Arrival{clock_->Now(), END_MARK});
}

void VirtualOrganiser::ConsumeNext() {
    if (input_.empty()) return;
    const Arrival arrival = input_.front();
    input_.pop_front();
    Take(arrival);
    if (!input_.empty()) consumeTimer_->ArmIn(byteTime_);
    UpdateRts();
}

void VirtualOrganiser::Take(const Arrival& arrival) {
    if (arrival.byte == END_MARK) {
        FinishTransfer();
        return;
    }
    const uint8_t byte = static_cast<uint8_t>(arrival.byte);
    const bool afterQuiet = !lastArrival_ || arrival.at - *lastArrival_ >= TRANSFER_GAP_CHARACTERS * format_.FrameTime();
    lastArrival_ = arrival.at;
    if (session_ != nullptr && session_->Ended()) {
        if (!afterQuiet) {
            ++dropped_;
            return;
        }
        FinishTransfer();
    }
    if (holdingHead_) {
        head_.push_back(byte);
        if (head_.size() == PC_LINK_HEAD_LENGTH) DecideFromHead();
    } else if (session_ == nullptr) {
        StartTransfer(byte);
    } else {
        session_->OnByte(byte);
    }
}

void VirtualOrganiser::StartTransfer(uint8_t byte) {
    const OrganiserState state = settings_.state;
    if (state == OrganiserState::Link) {
        session_ = MakePcLinkSession(*sessionPort_, store_, settings_.faults);
        session_->OnByte(byte);
    } else if (state == OrganiserState::Auto && byte == SOH) {
        holdingHead_ = true;
        head_.assign(1, byte);
    } else {
        StartStream();
        session_->OnByte(byte);
    }
}

void VirtualOrganiser::DecideFromHead() {
    holdingHead_ = false;
    if (OpensPcLinkRun(head_)) {
        session_ = MakePcLinkSession(*sessionPort_, store_, settings_.faults);
    } else {
        StartStream();
    }
    Bytes head;
    head.swap(head_);
    for (uint8_t byte : head) Feed(byte);
}

void VirtualOrganiser::StartStream() {
    auto stream = std::make_unique<ReceiveSession>(store_);
    stream_ = stream.get();
    session_ = std::move(stream);
}

void VirtualOrganiser::Feed(uint8_t byte) {
    if (session_->Ended()) {
        ++dropped_;
    } else {
        session_->OnByte(byte);
    }
}

void VirtualOrganiser::FinishTransfer() {
    if (stream_ != nullptr && !stream_->Ended() && store_.StreamInProgress()) store_.EndStream(false);
    else if (holdingHead_ && !head_.empty()) store_.KeepIncompleteStream(head_);
    if (dropped_ != 0) store_.NoteDropped(dropped_);
    dropped_ = 0;
    holdingHead_ = false;
    head_.clear();
    stream_ = nullptr;
    session_.reset();
    sessionTimer_->Disarm();
    sessionAction_ = nullptr;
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
}

void VirtualOrganiser::After(Nanos delay, std::function<void()> action) {
    sessionAction_ = std::move(action);
    sessionTimer_->ArmIn(delay);
}

bool VirtualOrganiser::RtsWanted() const {
    return !settings_.faults.noCts && !ctsDropped_ && !stopped_ && !pacedOff_;
}

void VirtualOrganiser::UpdateRts() {
    if (input_.size() >= ORGANISER_INPUT_STOP) pacedOff_ = true;
    if (input_.size() < ORGANISER_INPUT_RESUME) pacedOff_ = false;
    if (RtsWanted() != rts_) PushModemLines();
}

// Its RTS drives our CTS; its DTR our DSR and DCD (always on: it is there).
void VirtualOrganiser::PushModemLines() {
    rts_ = RtsWanted();
    port_->SetModemInputs(ModemInputs{rts_, true, true, false});
}
