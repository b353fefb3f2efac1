// Counts what a PC sends while the organiser holds CTS off. The first
// CTS_HEADROOM bytes after CTS fell may have been under way as it fell (in
// the PC's UART, in a real line's buffers); any more is the PC sending
// against CTS, a fault of the PC.
#pragma once

#include <cstddef>

class CtsWatch {
public:
    static constexpr size_t CTS_HEADROOM = 32;

    // CTS changes; returns how many bytes came against it in the spell of
    // CTS off that ends here.
    size_t Set(bool cts) {
        if (cts == cts_) return 0;
        cts_ = cts;
        const size_t against = against_;
        sinceOff_ = against_ = 0;
        return cts ? against : 0;
    }
    void Arrived() {
        if (!cts_ && ++sinceOff_ > CTS_HEADROOM) ++against_;
    }

private:
    bool cts_ = true;
    size_t sinceOff_ = 0;
    size_t against_ = 0;
};
