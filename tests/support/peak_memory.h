// The peak resident memory of one run of the built hakobu, for the
// benchmarks: stdin and stdout the null device, in a folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_hakobu.h"

// In MiB; -1 when the run could not start. A run that does not end with
// expected is said on stderr.
double PeakMib(const std::vector<std::string>& args, const ScratchDir& dir, int expected = 0);
