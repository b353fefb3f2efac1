/*
 * Plays the serial server's side of the COM port option for one client. The decoder's callbacks
 * split what arrives into data bytes, option negotiation and commands; commands change the kept
 * format or the client's lines, are answered, and are passed on through onFormat and onControl. In
 * the other direction SendControl stores the organiser's lines and Notify reports them, but not
 * before the client has shown that it speaks the option.
 */
#include "lines/rfc2217_server.h"

#include "lines/com_port_option.h"
#include "lines/nullmodem_framing.h"
#include "lines/paced_delivery.h"

using namespace comport;

namespace {

// Unknown codes fall back to no parity, though SetFormat lets only codes in range get here.
Parity ParityOf(uint8_t value) {
    switch (value) {
        case PARITY_ODD: return Parity::Odd;
        case PARITY_EVEN: return Parity::Even;
        case PARITY_MARK: return Parity::Mark;
        case PARITY_SPACE: return Parity::Space;
        default: return Parity::None;
    }
}

uint8_t StopHalfBitsOf(uint8_t value) {
    if (value == STOP_TWO) return STOP_HALF_BITS_TWO;
    return value == STOP_ONE_AND_HALF ? STOP_HALF_BITS_ONE_AND_HALF : STOP_HALF_BITS_ONE;
}

std::string FrameText(const FrameFormat& f) {
    // FormatText is given parity and stop bits as the option's codes, not as FrameFormat holds
    // them.
    return FormatText(f.BitsPerSecond(), f.dataBits, ParityValue(f.parity), StopValue(f.stopHalfBits));
}

}  // namespace

Rfc2217Server::Rfc2217Server(std::string client)
    : client_(std::move(client)),
      options_({telnet::BINARY, telnet::COM_PORT, telnet::SUPPRESS_GO_AHEAD},
               {telnet::BINARY, telnet::COM_PORT, telnet::SUPPRESS_GO_AHEAD}),
      own_(FormatOrDefault(FrameFormat{})),
      format_(own_),
      flow_(FLOW_NONE) {
    decoder_.onData = [this](uint8_t data) {
        // Comes before onData, so the note about a foreign frame precedes the first byte sent in
        // it.
        NoteFrame();
        if (onData) onData(data);
    };
    decoder_.onNegotiation = [this](uint8_t verb, uint8_t option) { options_.Take(verb, option); };
    decoder_.onSubnegotiation = [this](uint8_t option, const std::vector<uint8_t>& payload) {
        Subnegotiation(option, payload);
    };
    options_.send = [this](const std::vector<uint8_t>& bytes) { sendCommand(bytes); };
    options_.onChange = [this](uint8_t option, bool ours, bool on) {
        if (option == telnet::COM_PORT && !ours && on) ClientSpeaks();
    };
}

// The option both ways at once: a client may take notifications only from
// a server that has said WILL, and the first comes as soon as it says WILL.
void Rfc2217Server::Open() {
    options_.Ask(telnet::BINARY, true);
    options_.Ask(telnet::BINARY, false);
    options_.Ask(telnet::COM_PORT, true);
    options_.Ask(telnet::COM_PORT, false);
}

void Rfc2217Server::SendData(uint8_t data) {
    send({data});
    // Telnet reads a single IAC as the start of a command, so a data byte of that value is
    // doubled.
    if (data == telnet::IAC) sendCommand({data});
}

void Rfc2217Server::Answer(uint8_t command, const std::vector<uint8_t>& value) {
    sendCommand(ComPortCommand(SERVER_OFFSET + command, value));
}

// A client that takes the server's WILL and DO as its own request's
// answers never says WILL itself: its first command says it speaks the option.
void Rfc2217Server::ClientSpeaks() {
    if (clientSpeaks_) return;
    clientSpeaks_ = true;
    // Forced, so the client learns the lines even if all are off. Lines already on show as
    // changes, since notified_ starts at 0.
    Notify(true);
}

void Rfc2217Server::Subnegotiation(uint8_t option, const std::vector<uint8_t>& payload) {
    if (option != telnet::COM_PORT || payload.empty()) return;
    ClientSpeaks();
    const uint8_t command = payload[0];
    const std::vector<uint8_t> value(payload.begin() + 1, payload.end());
    switch (command) {
        case SIGNATURE:
            // An empty signature is a question; one with text is the client's own and gets no
            // answer. The 16 is the length of SIGNATURE_TEXT without its terminator and must
            // change with it.
            if (value.empty()) Answer(SIGNATURE, std::vector<uint8_t>(SIGNATURE_TEXT, SIGNATURE_TEXT + 16));
            return;
        case SET_BAUDRATE:
        case SET_DATASIZE:
        case SET_PARITY:
        case SET_STOPSIZE: SetFormat(command, value); return;
        case SET_CONTROL:
            if (!value.empty()) SetControl(value[0]);
            return;
        // Answers with the bare state and leaves notified_ alone, so the deltas of the next
        // notification are unaffected.
        case NOTIFY_MODEMSTATE: Answer(NOTIFY_MODEMSTATE, {ModemState()}); return;
        case NOTIFY_LINESTATE: Answer(NOTIFY_LINESTATE, {0}); return;
        case SET_MODEMSTATE_MASK:
            if (!value.empty()) modemMask_ = value[0];
            Answer(command, value);
            return;
        case SET_LINESTATE_MASK:
        // Both are acknowledged by echoing the value; nothing is stored or discarded here.
        case PURGE_DATA: Answer(command, value); return;
        default: return;
    }
}

// A frame other than the organiser's is said as the first byte comes in it
// (a client may pass through others as it sets one setting after another).
// A value of 0 asks for the setting; any other sets it, and is answered
// with what was set.
void Rfc2217Server::SetFormat(uint8_t command, const std::vector<uint8_t>& value) {
    // Values out of range leave the copy as it was, and the answer then gives the setting that
    // stands: a data size of 9 on an 8-bit frame is answered with 8.
    FrameFormat f = format_;
    const uint32_t rate = RateOf(value);
    const uint8_t v = value.empty() ? 0 : value[0];
    // Only the bit time is taken from this frame; its 8 data bits, parity and stop bits are
    // placeholders. The answer is worked out from the stored bit time, not echoed.
    if (command == SET_BAUDRATE && rate != 0) f.bitTime = MakeFrameFormat(rate, 8, Parity::None, 1).bitTime;
    if (command == SET_DATASIZE && v >= DATA_BITS_MIN && v <= 8) f.dataBits = v;
    if (command == SET_PARITY && v >= PARITY_NONE && v <= PARITY_SPACE) f.parity = ParityOf(v);
    if (command == SET_STOPSIZE && v >= STOP_ONE && v <= STOP_ONE_AND_HALF) f.stopHalfBits = StopHalfBitsOf(v);
    const bool changed = !(f == format_);
    format_ = f;
    switch (command) {
        case SET_BAUDRATE: Answer(command, RateValue(format_.BitsPerSecond())); break;
        case SET_DATASIZE: Answer(command, {format_.dataBits}); break;
        case SET_PARITY: Answer(command, {ParityValue(format_.parity)}); break;
        default: Answer(command, {StopValue(format_.stopHalfBits)}); break;
    }
    if (changed && onFormat) onFormat(format_);
}

void Rfc2217Server::NoteFrame() {
    // The insertion is part of the test: it succeeds once per distinct frame, so returning to a
    // frame already noted says nothing more. The organiser's own frame stops at the first test and
    // is never entered.
    if (format_ == own_ || !noted_.insert(FrameText(format_)).second || !onNote) return;
    onNote(client_ + " sends at " + FrameText(format_) + ", and the organiser's frame is " + FrameText(own_));
}

void Rfc2217Server::SetControl(uint8_t value) {
    const auto set = [this](uint8_t line, bool on) { pcLines_ = on ? pcLines_ | line : pcLines_ & ~line; };
    switch (value) {
        // Queries report the kept state and return early, without calling onControl.
        case FLOW_QUERY: Answer(SET_CONTROL, {flow_}); return;
        case BREAK_QUERY: Answer(SET_CONTROL, {pcLines_ & CONTROL_BREAK ? BREAK_ON : BREAK_OFF}); return;
        case DTR_QUERY: Answer(SET_CONTROL, {pcLines_ & CONTROL_DTR ? DTR_ON : DTR_OFF}); return;
        case RTS_QUERY: Answer(SET_CONTROL, {pcLines_ & CONTROL_RTS ? RTS_ON : RTS_OFF}); return;
        case BREAK_ON:
        case BREAK_OFF: set(CONTROL_BREAK, value == BREAK_ON); break;
        case DTR_ON:
        case DTR_OFF: set(CONTROL_DTR, value == DTR_ON); break;
        case RTS_ON:
        case RTS_OFF: set(CONTROL_RTS, value == RTS_ON); break;
        default:
            // FLOW_QUERY was handled above, so only real flow settings are stored, to be reported
            // when asked. Higher codes that reach this point are acknowledged without effect.
            if (value <= FLOW_HARDWARE) flow_ = value;
            Answer(SET_CONTROL, {value});
            return;
    }
    Answer(SET_CONTROL, {value});
    // Gets all three lines together, and is called even when the command repeated the state they
    // were in.
    if (onControl) onControl(pcLines_);
}

// Crosses the lines as a null modem does: with only the organiser's DTR on, the client sees DSR
// and DCD but no CTS. RI is never reported.
uint8_t Rfc2217Server::ModemState() const {
    const bool dsr = (organiserLines_ & CONTROL_DTR) != 0;
    return static_cast<uint8_t>(((organiserLines_ & CONTROL_RTS) != 0 ? MODEM_CTS : 0) |
                                (dsr ? MODEM_DSR | MODEM_DCD : 0));
}

void Rfc2217Server::SendControl(uint8_t lines) {
    // Stored even before the client speaks the option, so that its first notification has the
    // current lines.
    organiserLines_ = lines;
    Notify(false);
}

// The lines with the changes since the last notification, when the client
// speaks the option and its mask takes them.
void Rfc2217Server::Notify(bool always) {
    if (!clientSpeaks_) return;
    const uint8_t state = ModemState();
    // XOR leaves the lines that differ from the last state: if RTS alone came on, state gains
    // MODEM_CTS and deltas is MODEM_DELTA_CTS.
    const uint8_t changed = state ^ notified_;
    const uint8_t deltas = static_cast<uint8_t>(((changed & MODEM_CTS) ? MODEM_DELTA_CTS : 0) |
                                                ((changed & MODEM_DSR) ? MODEM_DELTA_DSR : 0) |
                                                ((changed & MODEM_DCD) ? MODEM_DELTA_DCD : 0));
    // Updated before the mask is tested, so a change the mask hides is not reported as a delta
    // later.
    notified_ = state;
    // Either the line's bit or its delta bit in the mask is enough to let a change through.
    if (!always && ((changed | deltas) & modemMask_) == 0) return;
    Answer(NOTIFY_MODEMSTATE, {static_cast<uint8_t>(state | deltas)});
}
