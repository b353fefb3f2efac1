// The organisers' log lines (hakobu-organiser's, and what hakobu says of
// the built-in organiser), as the operator reads them: a record's name
// came from the PC, so its Shift-JIS is shown in UTF-8 and every control
// byte as \xNN (an escape sequence in a remote name never reaches the
// terminal).
#pragma once

#include <string>

#include "organiser/organiser_store.h"

std::string ShownName(const std::string& remoteName);
// "kind name, N bytes, result"
std::string LogLine(const StoreRecord& record);
