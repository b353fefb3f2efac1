// The near heap: the room between the end of the program's data and the
// bottom of its stack, handed out first fit; a freed block joins a free
// neighbour after it. new and delete draw on it.
#include <cstddef>
#include <cstdint>

#include "runtime/heap.h"

namespace {

struct Block {
    size_t size;  // bytes after the header
    bool free;
};

constexpr size_t ALIGNMENT = 4;

uint8_t* heapStart = nullptr;
uint8_t* heapEnd = nullptr;

Block* Next(Block* b) { return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b + 1) + b->size); }

bool InHeap(Block* b) { return reinterpret_cast<uint8_t*>(b) < heapEnd; }

void JoinFollowing(Block* b) {
    for (Block* n = Next(b); InHeap(n) && n->free; n = Next(b)) b->size += sizeof(Block) + n->size;
}

void Split(Block* b, size_t size) {
    if (b->size < size + sizeof(Block) + ALIGNMENT) return;
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b + 1) + size);
    rest->size = b->size - size - sizeof(Block);
    rest->free = true;
    b->size = size;
}

}  // namespace

void HeapInit(void* start, void* end) {
    heapStart = static_cast<uint8_t*>(start);
    heapEnd = static_cast<uint8_t*>(end);
    Block* first = reinterpret_cast<Block*>(heapStart);
    first->size = static_cast<size_t>(heapEnd - heapStart) - sizeof(Block);
    first->free = true;
}

void* HeapAllocate(size_t bytes) {
    const size_t size = (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    for (Block* b = reinterpret_cast<Block*>(heapStart); InHeap(b); b = Next(b)) {
        if (!b->free) continue;
        JoinFollowing(b);
        if (b->size < size) continue;
        Split(b, size);
        b->free = false;
        return b + 1;
    }
    return nullptr;
}

void HeapFree(void* p) {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    b->free = true;
    JoinFollowing(b);
}
