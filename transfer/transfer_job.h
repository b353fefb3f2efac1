// What one run of the program sends: the transfer files named on the
// command line and, for the file being sent, its header fields.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/string_list.h"

struct TransferJobRecord {
    StringList files;         // transfer file names, the last named first
    std::string title;        // header line 1 of the file being sent
    std::string displayFile;  // header line 2: display-text file (add-ins)
    uint8_t category;         // category index of the file being sent
    StringList addInFiles;    // files an add-in transfer file lists
};

extern TransferJobRecord TransferJob;

// Non-zero while an add-in transfer is under way.
extern int16_t AddInTransfer;

constexpr uint8_t CATEGORY_ADDIN = 8;
