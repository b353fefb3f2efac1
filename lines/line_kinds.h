// The kinds of real line a --line value names, one row each: how the value
// is told and parsed, how the line opens, what it carries and its help
// line. hakobu (and hakobu.exe) and hakobu-organiser take their kinds from
// here; a socket kind's framing is part of its row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/socket_framing.h"
#include "lines/tcp_line.h"

enum class LineOpening { Device, Pty, Connect, Listen };

struct LineKind {
    // What a value of this kind starts with (a device: its path or name).
    const char* prefix;
    // The form the help shows after the prefix ("HOST:PORT").
    const char* form;
    LineOpening opening;
    // The framing of a socket kind at the PC's end (hakobu's COM1) and at
    // the organiser's, given how messages name the far end ("the server on
    // 127.0.0.1:2000"); nullptr where that end has no line of this kind.
    std::unique_ptr<PortFraming> (*port)(const std::string& peer);
    std::unique_ptr<OrganiserFraming> (*organiser)(const std::string& peer);
    // A listening kind: the prefix the far end reaches it with.
    const char* reachedBy;
    // What the line does and carries, for --help.
    const char* help;
};

// The kind a value names, at the PC's end or the organiser's; nullptr for none.
const LineKind* FindLineKind(const std::string& value, bool organiser);
// A socket kind's address: the value after its prefix, parsed (false with
// a message).
bool ParseLineAddress(const LineKind& kind, const std::string& value, HostPort& address, std::string& error);
// The kinds of one end, in the order of the help.
std::vector<const LineKind*> LineKindsAt(bool organiser);
// A kind as the help shows it ("tcp:HOST:PORT"), and an end's kinds as "a|b|c".
std::string FormOf(const LineKind& kind);
std::string LineKindForms(bool organiser);
