// The near heap of the DOS build.
#pragma once

#include <cstddef>

// Gives the heap the bytes from start up to end.
void HeapInit(void* start, void* end);
// A block of at least bytes, or nullptr when none is left.
void* HeapAllocate(size_t bytes);
void HeapFree(void* p);
