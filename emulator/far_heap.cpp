#include "emulator/far_heap.h"

#include <algorithm>
#include <iterator>

FarHeap::FarHeap(uint16_t firstSegment, uint32_t paragraphs)
    : first_(firstSegment), end_(std::min<uint32_t>(firstSegment + paragraphs, 0xA000)) {}

uint16_t FarHeap::Allocate(uint16_t paragraphs) {
    if (paragraphs == 0) return 0;
    uint32_t candidate = first_;
    for (const auto& [segment, size] : used_) {
        if (segment - candidate >= paragraphs) break;
        candidate = segment + size;
    }
    if (candidate + paragraphs > end_) return 0;
    used_[candidate] = paragraphs;
    return static_cast<uint16_t>(candidate);
}

bool FarHeap::Free(uint16_t segment) { return used_.erase(segment) == 1; }

bool FarHeap::Resize(uint16_t segment, uint16_t paragraphs) {
    const auto block = used_.find(segment);
    if (block == used_.end() || paragraphs == 0 || paragraphs > ResizeLimit(segment)) return false;
    block->second = paragraphs;
    return true;
}

uint32_t FarHeap::ResizeLimit(uint16_t segment) const {
    const auto block = used_.find(segment);
    if (block == used_.end()) return 0;
    const auto next = std::next(block);
    return (next == used_.end() ? end_ : next->first) - segment;
}

uint32_t FarHeap::LargestFree() const {
    uint32_t largest = 0;
    uint32_t cursor = first_;
    for (const auto& [segment, size] : used_) {
        largest = std::max(largest, segment - cursor);
        cursor = segment + size;
    }
    return std::max(largest, end_ > cursor ? end_ - cursor : 0);
}

uint32_t FarHeap::FreeParagraphs() const {
    uint32_t used = 0;
    for (const auto& entry : used_) used += entry.second;
    return end_ - first_ - used;
}
