// The Telnet stream (RFC 854 and 855) as a serial server speaks it: data
// bytes with IAC (FFh) doubled, option negotiation (WILL, WONT, DO, DONT)
// and subnegotiations (IAC SB option ... IAC SE). Both ends of an RFC 2217
// line frame and read their bytes with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace telnet {
constexpr uint8_t IAC = 0xFF;
constexpr uint8_t DONT = 0xFE;
constexpr uint8_t DO = 0xFD;
constexpr uint8_t WONT = 0xFC;
constexpr uint8_t WILL = 0xFB;
constexpr uint8_t SB = 0xFA;
constexpr uint8_t SE = 0xF0;
// The options an RFC 2217 line uses.
constexpr uint8_t BINARY = 0;
constexpr uint8_t SUPPRESS_GO_AHEAD = 3;
constexpr uint8_t COM_PORT = 44;
}  // namespace telnet

// A data byte as it goes on the stream.
std::vector<uint8_t> TelnetData(uint8_t data);
// IAC verb option.
std::vector<uint8_t> TelnetCommand(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, any IAC in the payload doubled.
std::vector<uint8_t> TelnetSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload);

// Splits a received stream into data, negotiations and subnegotiations;
// a sequence split across reads is held until it is whole. Other commands
// (NOP, GA and the like) carry nothing here and are dropped, as is the end
// of a subnegotiation longer than any this line uses.
class TelnetDecoder {
public:
    void Feed(const uint8_t* bytes, size_t count);

    std::function<void(uint8_t data)> onData;
    std::function<void(uint8_t verb, uint8_t option)> onNegotiation;
    std::function<void(uint8_t option, const std::vector<uint8_t>& payload)> onSubnegotiation;

    static constexpr size_t SUBNEGOTIATION_MAX = 256;

private:
    void Take(uint8_t byte);
    enum class State { Data, Command, Option, Sub, SubCommand };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_;
};

// Which options each side has on, and the answers that keep it so (RFC
// 1143's rule in its simple form: an answer only to a request that changes
// something, so no two ends loop). Options this end takes are listed; any
// other is refused.
class TelnetOptions {
public:
    // ours: options this end offers to do (answers DO with WILL); theirs:
    // options it lets the far end do (answers WILL with DO).
    TelnetOptions(std::vector<uint8_t> ours, std::vector<uint8_t> theirs);

    std::function<void(const std::vector<uint8_t>& bytes)> send;
    // An option came on or went off, on this side (ours) or the far one's.
    std::function<void(uint8_t option, bool ours, bool on)> onChange;

    // Asks for an option to be on: WILL (ours) or DO (theirs).
    void Ask(uint8_t option, bool ours);
    void Take(uint8_t verb, uint8_t option);
    bool On(uint8_t option, bool ours) const { return (ours ? us_ : them_)[option]; }

private:
    void Set(uint8_t option, bool ours, bool on, uint8_t answer, bool refusal);
    std::array<bool, 256> offered_{};
    std::array<bool, 256> allowed_{};
    std::array<bool, 256> us_{};
    std::array<bool, 256> them_{};
    std::array<bool, 256> asked_{};      // ours asked, awaiting the answer
    std::array<bool, 256> askedThem_{};  // theirs asked
};
