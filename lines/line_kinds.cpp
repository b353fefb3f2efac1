/*
 * Turns a --line value into a way to open it, from one constant table of kinds. FindLineKind
 * filters the rows by end and by how the value starts, and ParseLineAddress then cuts off the
 * found row's prefix and parses the rest. The help texts are drawn from the same rows, so what is
 * listed and what is accepted stay together.
 */
#include "lines/line_kinds.h"

#include <type_traits>

#include "lines/nullmodem_framing.h"
#include "lines/raw_framing.h"
#include "lines/rfc2217_client.h"
#include "lines/rfc2217_server.h"
#include "lines/serial_device.h"

namespace {

// A framing, told the far end's name when it says things of its own.
template <typename Base, typename Framing>
std::unique_ptr<Base> Make(const std::string& peer) {
    // Chosen at compile time: the branch not taken is never instantiated, so a framing without a
    // string constructor still builds.
    if constexpr (std::is_constructible_v<Framing, std::string>) return std::make_unique<Framing>(peer);
    else return std::make_unique<Framing>();
}

template <typename Framing>
constexpr auto PortOf = Make<PortFraming, Framing>;
template <typename Framing>
constexpr auto OrganiserOf = Make<OrganiserFraming, Framing>;

// Typed nulls, so that a row's empty factory has the same function pointer type as a filled one
// and AtEnd can compare against it.
constexpr auto NO_PORT = static_cast<std::unique_ptr<PortFraming> (*)(const std::string&)>(nullptr);
constexpr auto NO_ORGANISER = static_cast<std::unique_ptr<OrganiserFraming> (*)(const std::string&)>(nullptr);

// Row order is the help's order and does not decide a match. A socket kind's factories also say
// which ends offer it, so filling one in makes the kind selectable there.
const LineKind LINE_KINDS[] = {
    {SERIAL_DEVICE_FORM, "", LineOpening::Device, NO_PORT, NO_ORGANISER, "",
     "a serial device: bytes, DTR, RTS and break out, CTS, DSR, DCD and RI in, the UART's settings applied"},
    {"pty", "", LineOpening::Pty, NO_PORT, NO_ORGANISER, "",
     "a new pseudo-terminal (default), its path printed: bytes only"},
    {"tcp:", "HOST:PORT", LineOpening::Connect, PortOf<NullmodemPortFraming>, OrganiserOf<NullmodemOrganiserFraming>,
     "",
     "connect to a peer in the DOS emulators' nullmodem framing: bytes, and RTS, DTR and break each way (an "
     "end's RTS is the other's CTS, its DTR the other's DSR and DCD)"},
    {"listen:", "HOST:PORT", LineOpening::Listen, PortOf<NullmodemPortFraming>, OrganiserOf<NullmodemOrganiserFraming>,
     "tcp:", "wait for such a peer"},
    {"rfc2217:", "HOST:PORT", LineOpening::Connect, PortOf<Rfc2217Client>, NO_ORGANISER, "",
     "connect to a network serial server's port (RFC 2217, as ser2net's telnet(rfc2217) serves it): bytes, "
     "the UART's settings, DTR, RTS and break out, CTS, DSR, DCD and RI in"},
    {"rfc2217://", "HOST:PORT", LineOpening::Connect, PortOf<Rfc2217Client>, NO_ORGANISER, "", "the same"},
    {"rfc2217-listen:", "HOST:PORT", LineOpening::Listen, NO_PORT, OrganiserOf<Rfc2217Server>, "rfc2217:",
     "serve the organiser's port to RFC 2217 clients (hakobu's rfc2217:, terminal programs, serial "
     "libraries): its CTS, DSR and DCD out, the client's settings, DTR, RTS and break in"},
    {"raw:", "HOST:PORT", LineOpening::Connect, PortOf<RawPortFraming>, OrganiserOf<RawOrganiserFraming>, "",
     "connect to a raw TCP port: bytes only (the PC takes CTS, DSR and DCD as on)"},
};

// The kinds of one end: hakobu's COM1 has devices and no pseudo-terminal of
// its own, the organiser the reverse.
bool AtEnd(const LineKind& kind, bool organiser) {
    // Device and pty rows have no factory at either end, so their opening decides; a socket row is
    // offered where its factory is set. rfc2217-listen:, with NO_PORT, is the organiser's alone.
    switch (kind.opening) {
        case LineOpening::Device: return !organiser;
        case LineOpening::Pty: return organiser;
        default: return (organiser ? kind.organiser != NO_ORGANISER : kind.port != NO_PORT);
    }
}

bool Names(const LineKind& kind, const std::string& value) {
    switch (kind.opening) {
        case LineOpening::Device: return NamesSerialDevice(value);
        case LineOpening::Pty: return value == kind.prefix;
        // rfind from position 0 can match only at the start, so this is a prefix test; a pty must
        // match in full, and "pty1" names none.
        default: return value.rfind(kind.prefix, 0) == 0;
    }
}

}  // namespace

const LineKind* FindLineKind(const std::string& value, bool organiser) {
    // The longest prefix wins: rfc2217:// before rfc2217:.
    const LineKind* found = nullptr;
    for (const LineKind& kind : LINE_KINDS) {
        if (!AtEnd(kind, organiser) || !Names(kind, value)) continue;
        if (found == nullptr || std::string(kind.prefix).size() > std::string(found->prefix).size()) found = &kind;
    }
    return found;
}

bool ParseLineAddress(const LineKind& kind, const std::string& value, HostPort& address, std::string& error) {
    // The value must already have matched this kind, since the cut goes by length alone:
    // "tcp:localhost:5000" leaves "localhost:5000". A value shorter than the prefix makes substr
    // throw.
    return ParseHostPort(value.substr(std::string(kind.prefix).size()), kind.opening == LineOpening::Listen, address,
                         error);
}

// The pointers lead into the static table, so they stay valid for the whole run and are not the
// caller's to free.
std::vector<const LineKind*> LineKindsAt(bool organiser) {
    std::vector<const LineKind*> kinds;
    for (const LineKind& kind : LINE_KINDS)
        if (AtEnd(kind, organiser)) kinds.push_back(&kind);
    return kinds;
}

std::string FormOf(const LineKind& kind) { return std::string(kind.prefix) + kind.form; }

std::string LineKindForms(bool organiser) {
    std::string forms;
    for (const LineKind* kind : LineKindsAt(organiser)) forms += (forms.empty() ? "" : "|") + FormOf(*kind);
    return forms;
}
