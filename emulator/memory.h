// 1 MiB of real-mode memory, addressed segment:offset with the 20-bit wrap of
// an 8086. Holds the interrupt vector table at 0000:0000, the BIOS data area at
// 0040:0000 and the PC-98 work area bytes at 0000:0400-05FF. The bytes sit
// in one page-aligned block, so that the processor can map them as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

struct SegOff {
    uint16_t segment = 0;
    uint16_t offset = 0;
    uint32_t Linear() const { return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF; }
    friend bool operator==(const SegOff&, const SegOff&) = default;
};

class Memory {
public:
    static constexpr uint32_t SIZE = 0x100000;

    static constexpr size_t PAGE = 4096;

    Memory() : bytes_(new (std::align_val_t{PAGE}) uint8_t[SIZE]) { Clear(); }

    // All of it back to zero, as at power-on.
    void Clear() { std::memset(bytes_.get(), 0, SIZE); }

    uint8_t* Bytes() { return bytes_.get(); }

    uint8_t Read8(uint32_t linear) const { return bytes_[linear & (SIZE - 1)]; }
    void Write8(uint32_t linear, uint8_t value) { bytes_[linear & (SIZE - 1)] = value; }
    uint16_t Read16(uint32_t linear) const { return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8)); }
    void Write16(uint32_t linear, uint16_t value) {
        Write8(linear, static_cast<uint8_t>(value));
        Write8(linear + 1, static_cast<uint8_t>(value >> 8));
    }
    SegOff ReadFarPointer(uint32_t linear) const { return {Read16(linear + 2), Read16(linear)}; }
    void WriteFarPointer(uint32_t linear, SegOff value) {
        Write16(linear, value.offset);
        Write16(linear + 2, value.segment);
    }

    SegOff Vector(uint8_t number) const { return ReadFarPointer(number * 4u); }
    void SetVector(uint8_t number, SegOff entry) { WriteFarPointer(number * 4u, entry); }

private:
    struct AlignedDelete {
        void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{PAGE}); }
    };
    std::unique_ptr<uint8_t[], AlignedDelete> bytes_;
};
