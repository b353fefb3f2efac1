// What a serial device did not take of the settings asked of it. tcsetattr
// succeeds when the device took any one of them, so they are read back and
// compared.
#pragma once

#include <termios.h>

#include <string>

// The settings of wanted that got does not have, in words ("7 data bits,
// even parity"); empty when the device took them all.
std::string UntakenSettings(const termios& wanted, const termios& got);
