// DOS's memory arena as the program's far heap: blocks of 16-byte paragraphs
// handed out first fit (INT 21h AH = 48h), given back (AH = 49h) and resized
// in place (AH = 4Ah).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class FarHeap {
public:
    FarHeap(uint16_t firstSegment, uint32_t paragraphs);

    // The block's segment, or 0 when no free run is long enough.
    uint16_t Allocate(uint16_t paragraphs);
    bool Free(uint16_t segment);
    // False when segment is no block or the run after it is too short.
    bool Resize(uint16_t segment, uint16_t paragraphs);
    // The most paragraphs the block at segment could grow to.
    uint32_t ResizeLimit(uint16_t segment) const;
    uint32_t LargestFree() const;
    uint32_t FreeParagraphs() const;
    size_t BlocksInUse() const { return used_.size(); }

private:
    uint32_t first_;
    uint32_t end_;
    std::map<uint32_t, uint32_t> used_;  // segment -> paragraphs
};
