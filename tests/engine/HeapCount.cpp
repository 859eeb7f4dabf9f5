// The counting operator new and delete of the engine's allocation test executable.
#include "tests/engine/HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every operator new here ends in Allocate and every delete in Free, which keep the process-wide
// totals that HeapLiveNow reads. The totals order no other memory, so relaxed atomics suffice.
std::atomic<void (*)()> gObserver{nullptr};
std::atomic<int64_t> gBlocks{0};
std::atomic<int64_t> gBytes{0};

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which would pass for a failure, so new char[0] takes 1 byte and
    // counts as a block.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    gBlocks.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    // Comes after the counts, so they include this block; an observer that uses new re-enters
    // here.
    if (void (*observer)() = gObserver.load(std::memory_order_relaxed)) observer();
    return p;
}

void Free(void* p) {
    if (p == nullptr) return;
    gBlocks.fetch_sub(1, std::memory_order_relaxed);
    // Read before free, after which p may not be queried.
    gBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

// Two separate loads: while other threads allocate, the totals may be from different moments.
HeapLive HeapLiveNow() {
    HeapLive live;
    live.blocks = gBlocks.load(std::memory_order_relaxed);
    live.bytes = gBytes.load(std::memory_order_relaxed);
    return live;
}

void HeapObserveAllocations(void (*observer)()) {
    // A thread that already loaded the old observer may still call it afterwards.
    gObserver.store(observer);
}

// The replacements below pair malloc with free themselves; the compiler cannot see that the
// global operators it matches are these.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    // Ends the process instead of throwing std::bad_alloc.
    std::abort();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Free(p);
}
void operator delete[](void* p) noexcept {
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Free(p);
}
// Called when a constructor throws in a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
