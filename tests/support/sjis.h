// Shift-JIS text written in the tests as UTF-8.
#pragma once

#include <string>

#include "emulator/dos_names.h"

// The Shift-JIS bytes of utf8, which must be representable.
inline std::string Sjis(const std::string& utf8) { return Utf8ToSjis(utf8).value(); }
