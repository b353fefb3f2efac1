// Where --run finds a DOS program: as named, or, for a bare name that the
// current folder lacks, among the DOS programs make install put beside the
// tools (share/hakobu/ next to the bin/ that holds hakobu).
#pragma once

#include <string>

std::string FindDosProgram(const std::string& name);
