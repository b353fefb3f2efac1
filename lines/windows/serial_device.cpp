#include "lines/serial_device.h"

#include "lines/windows/com_line.h"

const char* const SERIAL_DEVICE_FORM = "COMn";

bool NamesSerialDevice(const std::string& spec) { return !ComDevicePath(spec).empty(); }

SerialDevice OpenSerialDevice(const std::string& spec, std::string& error) {
    std::unique_ptr<ComLine> com = ComLine::Open(spec, error);
    if (!com) return {};
    RealTimeEndpoint* endpoint = com.get();
    return SerialDevice{std::move(com), endpoint};
}
