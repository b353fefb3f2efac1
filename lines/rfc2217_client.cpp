/*
 * Sets and follows a serial port at the far end of a Telnet connection. Incoming bytes pass
 * through decoder_, whose callbacks hand on data, option negotiation and COM port messages. Open
 * asks for the option, and until Agreed runs, settings are only remembered. After that they go out
 * through Command, which also queues them in pending_, where Answered takes them off or Service
 * gives up on them after ANSWER_WAIT. A refusal of the option, or silence about it, ends in
 * BytesOnly: data still crosses, but setting changes are no longer sent.
 */
#include "lines/rfc2217_client.h"

#include "lines/com_port_option.h"
#include "lines/line_report.h"
#include "lines/wall_wait.h"

using namespace comport;

namespace {

// The setting a SET-CONTROL value belongs to, as its query value.
uint8_t ControlGroup(uint8_t value) {
    // The tests rely on the codes rising setting by setting, so their order matters: DTR_ON is
    // above BREAK_OFF but not above DTR_OFF, and so gives DTR_QUERY.
    if (value <= FLOW_HARDWARE) return FLOW_QUERY;
    if (value <= BREAK_OFF) return BREAK_QUERY;
    if (value <= DTR_OFF) return DTR_QUERY;
    if (value <= RTS_OFF) return RTS_QUERY;
    return INBOUND_FLOW_QUERY;
}

const char* ParityName(Parity parity) {
    switch (parity) {
        case Parity::Odd: return "odd parity";
        case Parity::Even: return "even parity";
        case Parity::Mark: return "mark parity";
        case Parity::Space: return "space parity";
        case Parity::None: break;
    }
    return "no parity";
}

const char* StopName(uint8_t stopHalfBits) {
    if (stopHalfBits == STOP_HALF_BITS_ONE_AND_HALF) return "1.5 stop bits";
    return stopHalfBits == STOP_HALF_BITS_TWO ? "2 stop bits" : "1 stop bit";
}

}  // namespace

Rfc2217Client::Rfc2217Client(std::string server)
    : server_(std::move(server)),
      options_({telnet::BINARY, telnet::COM_PORT, telnet::SUPPRESS_GO_AHEAD},
               {telnet::BINARY, telnet::SUPPRESS_GO_AHEAD}) {
    // The callbacks hold this object's address, so a copied or moved client would still call into
    // the old one.
    decoder_.onData = [this](uint8_t data) {
        if (onData) onData(data);
    };
    decoder_.onNegotiation = [this](uint8_t verb, uint8_t option) { options_.Take(verb, option); };
    decoder_.onSubnegotiation = [this](uint8_t option, const std::vector<uint8_t>& payload) {
        Subnegotiation(option, payload);
    };
    options_.send = [this](const std::vector<uint8_t>& bytes) { sendCommand(bytes); };
    options_.onChange = [this](uint8_t option, bool ours, bool on) { OptionChanged(option, ours, on); };
}

// A data byte IAC goes doubled: one character on the wire all the same.
void Rfc2217Client::SendData(uint8_t data) {
    send({data});
    if (data == telnet::IAC) sendCommand({data});
}

void Rfc2217Client::Open(const FrameFormat& format, const ModemOutputs& outputs) {
    // Starts the wait for the option's agreement. Service takes 0 as not opened yet.
    openedAt_ = WallNow();
    format_ = format;
    outputs_ = outputs;
    options_.Ask(telnet::BINARY, true);
    options_.Ask(telnet::BINARY, false);
    options_.Ask(telnet::COM_PORT, true);
}

void Rfc2217Client::OptionChanged(uint8_t option, bool ours, bool on) {
    if (option != telnet::COM_PORT || !ours) return;
    if (on) Agreed();
    else BytesOnly("refuses");
}

// The port as the chip has it, the server's UART to hold its bytes while
// CTS is off, every change of the modem lines told, and what the port took
// in before the run dropped.
void Rfc2217Client::Agreed() {
    if (agreed_) return;
    agreed_ = true;
    // Passing format_ itself still sends all four settings, because formatSent_ is false until
    // SendSettings has run once.
    SendSettings(format_);
    Control(FLOW_HARDWARE, "hardware flow control");
    Control(outputs_.dtr ? DTR_ON : DTR_OFF, outputs_.dtr ? "DTR on" : "DTR off");
    Control(outputs_.rts ? RTS_ON : RTS_OFF, outputs_.rts ? "RTS on" : "RTS off");
    if (outputs_.breakOn) Control(BREAK_ON, "a break");
    // The masks and the purge bypass Command, so they never enter pending_ and a server that
    // ignores them is not reported.
    sendCommand(ComPortCommand(SET_LINESTATE_MASK, {0}));
    sendCommand(ComPortCommand(SET_MODEMSTATE_MASK, {MODEM_ALL}));
    sendCommand(ComPortCommand(PURGE_DATA, {PURGE_RECEIVED}));
}

void Rfc2217Client::SendFormat(const FrameFormat& format) {
    if (formatSent_ && format == format_) return;
    // Before agreement the newest format replaces the kept one, and Agreed sends just that.
    if (!agreed_ || bytesOnly_) {
        format_ = format;
        return;
    }
    SendSettings(format);
}

void Rfc2217Client::SendSettings(const FrameFormat& format) {
    // The first call sends everything, later ones only what differs from format_: going from 9600
    // bit/s 8N1 to 9600 bit/s 7E1 sends the data size and the parity. format_ must therefore be
    // replaced after the comparisons.
    const bool all = !formatSent_;
    const uint32_t rate = format.BitsPerSecond();
    if (all || rate != format_.BitsPerSecond()) Command(SET_BAUDRATE, RateValue(rate), std::to_string(rate) + " bit/s");
    if (all || format.dataBits != format_.dataBits)
        Command(SET_DATASIZE, {format.dataBits}, std::to_string(format.dataBits) + " data bits");
    if (all || format.parity != format_.parity)
        Command(SET_PARITY, {ParityValue(format.parity)}, ParityName(format.parity));
    if (all || format.stopHalfBits != format_.stopHalfBits)
        Command(SET_STOPSIZE, {StopValue(format.stopHalfBits)}, StopName(format.stopHalfBits));
    format_ = format;
    formatSent_ = true;
}

void Rfc2217Client::SendOutputs(const ModemOutputs& outputs) {
    const ModemOutputs was = outputs_;
    // Kept even when nothing can be sent, so that Agreed starts from the latest outputs.
    outputs_ = outputs;
    if (!agreed_ || bytesOnly_) return;
    if (outputs.dtr != was.dtr) Control(outputs.dtr ? DTR_ON : DTR_OFF, outputs.dtr ? "DTR on" : "DTR off");
    if (outputs.rts != was.rts) Control(outputs.rts ? RTS_ON : RTS_OFF, outputs.rts ? "RTS on" : "RTS off");
    if (outputs.breakOn != was.breakOn) Control(outputs.breakOn ? BREAK_ON : BREAK_OFF, "a break");
}

void Rfc2217Client::Control(uint8_t value, const std::string& what) {
    Command(SET_CONTROL, {value}, what, ControlGroup(value));
}

void Rfc2217Client::Command(uint8_t command, const std::vector<uint8_t>& value, const std::string& what,
                            uint8_t group) {
    sendCommand(ComPortCommand(command, value));
    // Entries are appended as they are sent, so the oldest is at the front, which Service relies
    // on.
    pending_.push_back(Pending{command, group, value, what, WallNow()});
}

void Rfc2217Client::Subnegotiation(uint8_t option, const std::vector<uint8_t>& payload) {
    // An empty payload has no command byte, and the begin() + 1 below would be out of range.
    if (option != telnet::COM_PORT || payload.empty()) return;
    const uint8_t command = payload[0];
    const std::vector<uint8_t> value(payload.begin() + 1, payload.end());
    switch (command) {
        case SERVER_OFFSET + NOTIFY_MODEMSTATE:
            if (!value.empty()) ModemState(value[0]);
            return;
        case SERVER_OFFSET + FLOWCONTROL_SUSPEND: suspended_ = true; return;
        case SERVER_OFFSET + FLOWCONTROL_RESUME: suspended_ = false; return;
        default:
            // An answer carries its command's code plus SERVER_OFFSET, so subtracting it gives
            // back the code kept in pending_.
            if (command > SERVER_OFFSET) Answered(command - SERVER_OFFSET, value);
            return;
    }
}

// A server may notify the lines before it is asked (on the option's
// agreement), and a port without modem lines notifies them all off.
void Rfc2217Client::ModemState(uint8_t state) {
    inputsKnown_ = true;
    const uint8_t lines = MODEM_CTS | MODEM_DSR | MODEM_DCD | MODEM_RI;
    if ((state & lines) != 0) linesSeenOn_ = true;
    // While the lines are taken as on, a notification with all of them off changes nothing. The
    // first with any line on ends the assumption, and from then on states are passed on as they
    // come, all off included.
    if (bytesOnly_ || (linesTakenAsOn_ && (state & lines) == 0)) return;
    linesTakenAsOn_ = false;
    if (onInputs) onInputs(InputsFromModemState(state));
}

void Rfc2217Client::Answered(uint8_t command, const std::vector<uint8_t>& value) {
    // DTR, RTS, break and flow control share one command, so the group tells their answers apart.
    // The oldest matching entry is the one answered; an answer that matches none is ignored.
    const uint8_t group = command == SET_CONTROL && !value.empty() ? ControlGroup(value[0]) : 0;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->command != command || it->group != group) continue;
        // Copied first, since erase destroys the entry that the message below still needs.
        const Pending asked = *it;
        pending_.erase(it);
        // A break's answer varies among servers; the rest must match.
        if (value != asked.value && group != BREAK_QUERY) {
            const std::string got =
                command == SET_BAUDRATE ? ", it runs at " + std::to_string(RateOf(value)) + " bit/s" : "";
            // The key is the value asked for, so a second rate the server does not take is said as
            // well, while Unanswered speaks once per command or control setting.
            SayOnce(asked.what, server_ + " did not take " + asked.what + got);
        }
        return;
    }
}

// Timeouts are noticed only here, so it has to be called regularly while the line is open.
void Rfc2217Client::Service() {
    const Nanos late = WallNow() - ANSWER_WAIT;
    if (!agreed_ && openedAt_ != 0 && openedAt_ < late) BytesOnly("does not answer for");
    // Looking at the front is enough, as the entries behind it are no older. BytesOnly above may
    // have emptied the queue already.
    while (!pending_.empty() && pending_.front().since < late) {
        const Pending pending = pending_.front();
        pending_.pop_front();
        Unanswered(pending);
    }
}

void Rfc2217Client::Unanswered(const Pending& pending) {
    const std::string key =
        pending.command == SET_CONTROL ? "control " + std::to_string(pending.group) : std::to_string(pending.command);
    const std::string text = server_ + " did not acknowledge " + pending.what;
    const bool modemLine = pending.group == DTR_QUERY || pending.group == RTS_QUERY;
    // Silence about DTR or RTS means a port without modem lines only if no line was ever notified
    // on. Once the lines are taken as on, silence about the other output gets an ordinary message.
    if (modemLine && !linesSeenOn_ && !linesTakenAsOn_) {
        told_.insert(key);
        LinesTakenAsOn(text + ": its port seems to have no modem lines");
    } else {
        SayOnce(key, text);
    }
}

void Rfc2217Client::BytesOnly(const char* how) {
    // Nothing sets bytesOnly_ back. Clearing pending_ keeps Service from also reporting each
    // command still unanswered.
    if (bytesOnly_) return;
    bytesOnly_ = true;
    pending_.clear();
    LinesTakenAsOn(server_ + " " + how +
                   " the COM port option (RFC 2217), so only bytes cross: its port's settings "
                   "and modem lines are not carried");
}

void Rfc2217Client::LinesTakenAsOn(const std::string& why) {
    linesTakenAsOn_ = true;
    // Set here as well, because no notification may ever come to set it.
    inputsKnown_ = true;
    LineMessage(why + "; CTS, DSR and DCD are taken as on");
    if (onInputs) onInputs(ModemInputs{true, true, true, false});
}

void Rfc2217Client::SayOnce(const std::string& key, const std::string& text) {
    if (told_.insert(key).second) LineMessage(text);
}
