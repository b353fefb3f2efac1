// The virtual organiser: the far end of COM1's cable. It takes bytes at its
// own line settings (9600 8N1), paces the sender with its RTS (our CTS) as
// its input fills, hands each byte it takes to the transfer in progress and
// sends the transfer's answers back at its line rate.
//
// One transfer's state lives for one transfer. A transfer ends with its
// session (a stream's 1Ah, an add-in run's "CLE" or a cancel), when the PC's
// DTR changes (its port opening or closing), when told (a new connection,
// the peer left, the organiser's cancel key), after the release time of
// quiet inside it, and when the organiser itself ends. As one ends the
// organiser holds CTS off while it closes it, and raises CTS once it can take
// the next: every byte that comes belongs to a transfer and is kept, those
// that come while CTS is off included (the PC's fault, which is logged). A
// stream cut off before its 1Ah is kept as incomplete and never merged with
// the next; an upload cut off keeps nothing but its log line.
//
// The cancel key ends a transfer under way as its user means it: the
// organiser is no longer receiving. What comes next is no transfer: it is
// dropped, and logged. When the PC is still sending (a byte comes within
// CANCEL_LISTEN_TIME of the key), the organiser holds CTS off until the PC's
// own wait for CTS has given up, so what the PC was sending fails there; a
// PC that had already stopped (its user pressed ESC) finds it ready at once.
// A change of the PC (its DTR, as its port closes or opens again; a TCP
// peer that comes or leaves) ends the hold sooner.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "emulator/serial_line.h"
#include "emulator/virtual_clock.h"
#include "lines/line.h"
#include "organiser/cts_watch.h"
#include "organiser/faults.h"
#include "organiser/organiser_session.h"
#include "organiser/organiser_store.h"
#include "organiser/receive_session.h"

// The state its user puts it in: receive (every transfer is a data stream),
// PC-link (every transfer is packets), or auto: a transfer whose first bytes
// are the head of a PC-link run's first packet is packets, any other a
// stream (one that starts with 01h included).
enum class OrganiserState { Auto, Receive, Link };

// How long an unfinished transfer may stay quiet (no byte either way, CTS
// on) before the organiser releases it: a few seconds more than the PC's
// longest wait between two bytes of one transfer while CTS is on, its
// driver's 2-second send time-out.
constexpr Nanos DEFAULT_RELEASE_TIME = 5 * NANOS_PER_SECOND;
// How long CTS stays off while the organiser closes a transfer.
constexpr Nanos TRANSFER_CLOSE_TIME = 10 * NANOS_PER_MILLI;
// How long after the cancel key a byte shows that the PC is still sending:
// far longer than a sending PC leaves between two bytes (a character time,
// or a USB adapter's few tens of milliseconds).
constexpr Nanos CANCEL_LISTEN_TIME = 250 * NANOS_PER_MILLI;
// How long CTS then stays off: the PC's wait for CTS before a byte (60
// samples one second apart) has given up by then, with a few seconds to
// spare for a real line.
constexpr Nanos CANCEL_HOLD_TIME = 65 * NANOS_PER_SECOND;

struct OrganiserSettings {
    std::string folder;  // where received streams and files are written; "" keeps them in memory only
    OrganiserFaults faults;
    OrganiserState state = OrganiserState::Auto;
    Nanos releaseTime = DEFAULT_RELEASE_TIME;
    // Whether it tells bytes the PC sent against its CTS itself: on the
    // built-in cable it sees each byte as it is sent; at the end of a real
    // line the line's side does, where the bytes come off the line.
    bool watchCts = true;
};

// The organiser's line settings.
constexpr uint32_t ORGANISER_BITS_PER_SECOND = 9600;
// Its input buffer, and the fill at which it drops RTS (raising it again
// once the fill is back below ORGANISER_INPUT_RESUME).
constexpr size_t ORGANISER_INPUT_SIZE = 256;
constexpr size_t ORGANISER_INPUT_STOP = 224;
constexpr size_t ORGANISER_INPUT_RESUME = 64;
// How long it takes to consume one byte from its input: well under a
// character time at 9600 bit/s, so a normal stream never waits on it.
constexpr Nanos ORGANISER_BYTE_TIME = 200 * NANOS_PER_MICRO;

class VirtualOrganiser : public Line {
public:
    explicit VirtualOrganiser(const OrganiserSettings& settings);
    ~VirtualOrganiser() override;

    void Attach(SerialLineSide& port, Clock& clock) override;

    const OrganiserStore& Store() const { return store_; }
    void FlushStore() { store_.FlushParts(); }
    // A log of what the organiser keeps, record by record.
    void OnStoreRecord(std::function<void(const StoreRecord&)> log) { store_.onRecord = std::move(log); }
    // Bytes that arrived while its input was full (lost, as on a real device).
    uint32_t Overruns() const { return overruns_; }
    // Characters that arrived garbled (another rate or framing).
    uint32_t LineErrors() const { return lineErrors_; }
    // Whether it holds RTS (the sender's CTS) on now.
    bool ClearToSend() const { return rts_; }
    // Changes how long it takes to consume each byte (a slow device).
    void SetByteTime(Nanos time) { byteTime_ = time; }
    // Ends the transfer under way, for the reason given, once the bytes
    // already taken in are read.
    void EndTransfer(const std::string& why);
    // The PC at the far end changed (its port opened or closed, a peer came
    // or left): EndTransfer, and a hold after the cancel key is over.
    void PcChanged(const std::string& why);
    // The organiser's cancel key: EndTransfer, and true when a transfer was
    // under way or bytes for one are waiting; then it takes nothing, and
    // holds CTS off when the PC sends on (above).
    bool Cancel(const std::string& why);
    // Reads what it had taken in and ends a transfer left unfinished, as
    // the organiser stops; nothing is taken after it.
    void Stop();

private:
    class Port;

    // A byte taken in, with its arrival time; END_MARK marks where a
    // transfer ends.
    struct Arrival {
        Nanos at;
        int16_t byte;
    };
    static constexpr int16_t END_MARK = -1;

    void OnCharacter(uint8_t data, const FrameFormat& sentWith);
    void OnModemOutputs(const ModemOutputs& outputs);
    void NoteFaults();
    void ConsumeNext();
    void Take(const Arrival& arrival);
    void Dispatch(uint8_t byte);
    void StartTransfer(uint8_t byte);
    void DecideFromHead();
    void StartStream();
    void StartPcLink();
    bool TransferUnderWay() const { return session_ != nullptr || holdingHead_; }
    // Ends the transfer and holds CTS off while it closes.
    void CloseTransfer(const std::string& why);
    void DropAfterCancel();
    void EndCancelHold();
    void FinishTransfer(const std::string& why);
    void OnReleaseTimer();
    void RearmRelease();
    void Send(const uint8_t* bytes, size_t count, Nanos delay);
    void SendNext();
    void After(Nanos delay, std::function<void()> action);
    bool RtsWanted() const;
    void UpdateRts();
    void PushModemLines();

    OrganiserSettings settings_;
    OrganiserStore store_;
    FrameFormat format_;
    SerialLineSide* port_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<Port> sessionPort_;
    std::unique_ptr<OrganiserSession> session_;
    const ReceiveSession* stream_ = nullptr;  // session_, when it is a data stream
    bool holdingHead_ = false;                // auto: an SOH came; its head decides
    Bytes head_;
    bool dtr_ = false;
    bool closing_ = false;  // CTS held off while a transfer closes
    bool stoppedForGood_ = false;
    CtsWatch ctsWatch_;

    std::deque<Arrival> input_;
    std::deque<uint8_t> output_;
    std::unique_ptr<Timer> consumeTimer_;
    std::unique_ptr<Timer> sendTimer_;
    std::unique_ptr<Timer> ctsTimer_;
    std::unique_ptr<Timer> sessionTimer_;
    std::unique_ptr<Timer> closeTimer_;
    std::unique_ptr<Timer> releaseTimer_;
    std::unique_ptr<Timer> cancelTimer_;
    std::function<void()> sessionAction_;
    // Why each END_MARK in input_ ends its transfer, in order.
    std::deque<std::string> endReasons_;
    Nanos byteTime_ = ORGANISER_BYTE_TIME;

    bool rts_ = false;
    bool pacedOff_ = false;
    bool ctsDropped_ = false;
    bool stopped_ = false;
    // After the cancel key: listening for a PC that sends on, then holding
    // CTS off until it has given up.
    enum class AfterCancel : uint8_t { No, Listening, Holding };
    AfterCancel afterCancel_ = AfterCancel::No;
    size_t droppedAfterCancel_ = 0;
    uint32_t bytesReceived_ = 0;
    uint32_t overruns_ = 0;
    uint32_t lineErrors_ = 0;
};
