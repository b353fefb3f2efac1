// The command line of hakobu-organiser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lines/line_kinds.h"
#include "organiser/faults.h"
#include "organiser/virtual_organiser.h"

struct OrganiserOptions {
    const LineKind* line = nullptr;  // nullptr: the pseudo-terminal
    HostPort address;
    std::string dir;
    std::optional<uint32_t> count;  // end after this many transfers
    OrganiserFaults faults;
    OrganiserState state = OrganiserState::Auto;
    Nanos releaseTime = DEFAULT_RELEASE_TIME;  // --release
    bool help = false;
    bool version = false;
};

// Fills options from argv; false with a message in error.
bool ParseOrganiserOptions(int argc, char** argv, OrganiserOptions& options, std::string& error);
std::string OrganiserUsage();

constexpr const char* ORGANISER_VERSION = "hakobu-organiser " HAKOBU_VERSION_NUMBER;
