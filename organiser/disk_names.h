// The name inside the organiser's folder for the name a PC gave an upload
// ("S1:SUB\FILE.BIN"): its drive left out, its Shift-JIS in UTF-8, each
// folder part a folder ("SUB/FILE.BIN"), and every part made safe: no
// control byte or character a host refuses in a name, no part that is empty
// or begins with a dot (so none is "." or ".." or hidden), none longer
// than a host takes, and no first part that could be a stream's name.
// Different remote names may still meet on one such name; the store tells
// them apart with NameVariant.
#pragma once

#include <string>

// '/'-separated UTF-8, never empty, never absolute.
std::string DiskName(const std::string& remoteName);
// The n-th other form of a name's part (n from 2): "X~2.BIN", "README~3".
std::string NameVariant(const std::string& part, unsigned n);
