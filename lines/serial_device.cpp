/*
 * Tells device paths by their leading slash and opens them as tty lines.
 */
#include "lines/serial_device.h"

#include "lines/tty_line.h"

const char* const SERIAL_DEVICE_FORM = "/dev/TTY";

bool NamesSerialDevice(const std::string& spec) { return spec.rfind('/', 0) == 0; }

SerialDevice OpenSerialDevice(const std::string& spec, std::string& error) {
    std::unique_ptr<TtyLine> tty = TtyLine::Open(spec, error);
    if (!tty) return {};
    // Taken before the move empties tty; valid only while the returned line lives.
    RealTimeEndpoint* endpoint = tty.get();
    return SerialDevice{std::move(tty), endpoint};
}
