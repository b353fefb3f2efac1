// Faults the virtual organiser can be told to show, as the command line
// names them (--organiser-fault=NAME[:ARG], repeatable or comma-separated;
// ORGANISER_FAULTS_HELP lists them for the user).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct OrganiserFaults {
    bool noCts = false;
    std::optional<uint32_t> ctsDropAfter;
    uint32_t ctsDropMs = 0;
    std::optional<uint32_t> stopAfter;
    std::optional<uint32_t> nakOnce;
    std::optional<uint32_t> nakAlways;
    std::optional<uint32_t> corruptReply;
    std::string replyStatus;  // "", "NG" or "ER"
    bool cancelUpload = false;
    bool repeatReply = false;
    std::optional<uint32_t> silentAfter;
    std::optional<uint32_t> cancelAfter;  // its user presses the cancel key after N bytes
};

// The faults as a user reads them in a program's help.
extern const char* const ORGANISER_FAULTS_HELP;

// Adds the faults that text names; false with a message for the user when
// the text is not understood.
bool ParseOrganiserFaults(const std::string& text, OrganiserFaults& faults, std::string& error);
