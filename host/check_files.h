// hakobu --check FILE...: sends nothing and opens no line. For each file it
// runs the program's own name lookup and validation on an emulated machine
// and prints their result exactly; for a file they accept, what the program
// makes of it (category, title as read and as shown, the add-in's display
// text and files) and a trial transfer to an in-memory virtual organiser
// (data bytes and time at 9600 bit/s), with warnings that never refuse.
#pragma once

#include <string>
#include <vector>

#include "host/options.h"

// dosNames: "HAKOBU" and the files as the program sees them (Shift-JIS).
// Returns 0 when every file would be accepted, 1 otherwise.
int CheckTransferFiles(const HostOptions& options, const std::vector<std::string>& dosNames);
// The warnings --check gives, "FILE: what", for a real run to say before it
// sends; in the order the files are offered. The files must have passed the
// program's checks.
std::vector<std::string> TransferFileWarnings(const HostOptions& options, const std::vector<std::string>& dosNames);
