// Before a run opens its line (or writes its capture, or makes the
// organiser's folder): the program's own name lookup and validation of
// every file, on a scratch machine, so that a file the program would refuse
// is refused first and a TCP peer or a device never sees a run that cannot
// send. A refusal prints the program's message as the run would, and then,
// on stderr, what a person needs where that message leaves them guessing:
// the ".QDK" a dot in a folder kept from being added, an add-in's list being
// read in the current folder, a name that is empty or edged by a blank.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_console.h"
#include "host/options.h"

// dosNames: "HAKOBU" and the files as the program sees them (Shift-JIS).
// Nothing when every file passes; else the exit code of the refusal.
std::optional<int> RefusedBeforeOpening(const HostOptions& options, const std::vector<std::string>& dosNames,
                                        HostConsole& console);
