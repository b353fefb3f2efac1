// The host's serial devices as --line names them: a path under /dev on a
// POSIX host, COMn (or \\.\COMn) on Windows.
#pragma once

#include <memory>
#include <string>

#include "lines/line.h"
#include "lines/real_time_pacer.h"

bool NamesSerialDevice(const std::string& spec);
// How the help names one: "/dev/TTY", or "COMn" on Windows.
extern const char* const SERIAL_DEVICE_FORM;

struct SerialDevice {
    std::unique_ptr<Line> line;
    RealTimeEndpoint* endpoint = nullptr;  // the line itself, as the pacer services it
};

// Opens a device for exclusive use; no line, with a message for the user,
// when it cannot.
SerialDevice OpenSerialDevice(const std::string& spec, std::string& error);
