/*
 * Encodes and decodes a Telnet byte stream and tracks which options each side has on. The decoder
 * is a state machine fed byte by byte, its state kept between Feed calls, and it reports through
 * callbacks. It knows nothing of TelnetOptions: their owner has to pass negotiations on to
 * TelnetOptions::Take, and to set send before Ask, which marks an option as asked even when
 * nothing can be sent.
 */
#include "lines/telnet_stream.h"

using namespace telnet;

std::vector<uint8_t> TelnetData(uint8_t data) {
    if (data == IAC) return {IAC, IAC};
    return {data};
}

std::vector<uint8_t> TelnetCommand(uint8_t verb, uint8_t option) { return {IAC, verb, option}; }

std::vector<uint8_t> TelnetSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes{IAC, SB, option};
    for (const uint8_t b : payload) {
        bytes.push_back(b);
        // Option 44 with payload 01 FF goes out as FF FA 2C 01 FF FF FF F0: the doubled FF is
        // data, the last one starts the end mark.
        if (b == IAC) bytes.push_back(IAC);
    }
    bytes.push_back(IAC);
    bytes.push_back(SE);
    return bytes;
}

void TelnetDecoder::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Take(bytes[i]);
}

void TelnetDecoder::Take(uint8_t byte) {
    switch (state_) {
        case State::Data:
            if (byte == IAC) state_ = State::Command;
            else if (onData) onData(byte);
            return;
        case State::Command:
            state_ = State::Data;
            if (byte == IAC) {
                if (onData) onData(byte);
            } else if (byte == SB || (byte >= WILL && byte <= DONT)) {
                verb_ = byte;
                state_ = State::Option;
            }
            return;
        case State::Option:
            if (verb_ == SB) {
                // The option is kept as sub_[0], so sub_ is never empty when the subnegotiation
                // ends. It counts towards SUBNEGOTIATION_MAX, which leaves 255 bytes of payload.
                sub_.assign(1, byte);
                state_ = State::Sub;
                return;
            }
            state_ = State::Data;
            if (onNegotiation) onNegotiation(verb_, byte);
            return;
        case State::Sub:
            if (byte == IAC) state_ = State::SubCommand;
            else if (sub_.size() < SUBNEGOTIATION_MAX) sub_.push_back(byte);
            return;
        case State::SubCommand:
            if (byte == IAC) {
                if (sub_.size() < SUBNEGOTIATION_MAX) sub_.push_back(byte);
                state_ = State::Sub;
                return;
            }
            // IAC SE ends it; any other command ends it too (a malformed one).
            state_ = State::Data;
            if (onSubnegotiation) onSubnegotiation(sub_[0], std::vector<uint8_t>(sub_.begin() + 1, sub_.end()));
            // The command that cut the subnegotiation short is taken afresh from the Data state,
            // so in IAC SB 44 1 IAC WILL 0 the WILL 0 is still negotiated.
            if (byte != SE) Take(IAC), Take(byte);
            return;
    }
}

TelnetOptions::TelnetOptions(std::vector<uint8_t> ours, std::vector<uint8_t> theirs) {
    for (const uint8_t o : ours) offered_[o] = true;
    for (const uint8_t o : theirs) allowed_[o] = true;
}

void TelnetOptions::Ask(uint8_t option, bool ours) {
    auto& asked = ours ? asked_ : askedThem_;
    if (On(option, ours) || asked[option]) return;
    asked[option] = true;
    if (send) send(TelnetCommand(ours ? WILL : DO, option));
}

// After Ask(0, true) has sent WILL 0, the far end's DO 0 is the reply: the option goes on and
// nothing is sent. Unasked, the same DO 0 is answered with WILL 0 if offered; a second one changes
// nothing and gets no answer.
void TelnetOptions::Set(uint8_t option, bool ours, bool on, uint8_t answer, bool refusal) {
    auto& state = ours ? us_ : them_;
    auto& asked = ours ? asked_ : askedThem_;
    const bool answered = asked[option];
    asked[option] = false;
    if (state[option] == on) {
        // Nothing changes: only a request refused is answered (a WONT or
        // DONT for what is already off is not, or two ends would loop); a
        // refusal of what was asked is news.
        if (refusal && send) send(TelnetCommand(answer, option));
        if (answered && !on && onChange) onChange(option, ours, false);
        return;
    }
    // Stored before the callbacks run, so On already gives the new state inside them.
    state[option] = on;
    if (!answered && send) send(TelnetCommand(answer, option));
    if (onChange) onChange(option, ours, on);
}

// DO and DONT speak of this end's options, WILL and WONT of the far end's. Turning an option off
// is always accepted.
void TelnetOptions::Take(uint8_t verb, uint8_t option) {
    switch (verb) {
        case DO: Set(option, true, offered_[option], offered_[option] ? WILL : WONT, !offered_[option]); return;
        case DONT: Set(option, true, false, WONT, false); return;
        case WILL: Set(option, false, allowed_[option], allowed_[option] ? DO : DONT, !allowed_[option]); return;
        case WONT: Set(option, false, false, DONT, false); return;
        default: return;
    }
}
