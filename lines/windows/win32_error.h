// The text of a Win32 or Winsock error code, in UTF-8, for messages to the user.
#pragma once

#include <string>

std::string Win32ErrorText(unsigned long code);

// Winsock's errors as the errno a POSIX socket call would leave, so that
// code shared with the POSIX build sees the same conditions.
int ErrnoOfSocketError(int code);
