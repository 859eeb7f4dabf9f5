// The global operator new and delete of the engine's allocation test executable, replaced to
// count: the blocks and bytes allocated with new and not yet deleted, and every allocation
// handed to an observer a test sets. Only one executable links this (the operators are the
// program's own), so every test of it is counted the same way.
#pragma once

#include <cstdint>

// What new has allocated and delete has not freed yet, over the whole process: bytes as the
// allocator gives them (malloc_usable_size), the same when a block is made and when it is freed.
struct HeapLive {
    int64_t blocks = 0;
    int64_t bytes = 0;
};
HeapLive HeapLiveNow();

// Called on the allocating thread at every allocation with new, while set; null for none.
void HeapObserveAllocations(void (*observer)());
