// The help's section on the kinds of real line, one row a kind, from the
// table of kinds.
#pragma once

#include <string>

// hakobu's kinds, or hakobu-organiser's.
std::string LineKindsHelp(bool organiser);
