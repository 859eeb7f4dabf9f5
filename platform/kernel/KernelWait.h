// Waitable kernel state: the signalled word and waiter list of an event or a thread, and the
// operations that change it. A state change is one atomic step, so waits that need not block
// take no lock at all; only a waiter that must sleep links itself to the objects under a short
// spin lock, and a change wakes the linked waiters.
#pragma once

#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/win32.h"

struct KernelThread;

// One entry of a wait: a waiting thread linked into the list of one object it waits for.
struct WaitLink {
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
    KernelThread* thread = nullptr;
};

// The waitable part of an event (manual or auto reset) or of a thread (manual, signalled once
// the thread has ended).
struct WaitObject {
    // binding << 32 | changes << 1 | signalled. The binding names the event's current life (a
    // new one each time its memory is reused; always 0 for a thread), so a call that found the
    // object without a reference cannot change a later event in the same memory. Every change
    // of the signalled bit also bumps the change count, so a waiter that reads the same word
    // twice knows the bit held in between.
    std::atomic<uint64_t> state{0};
    std::atomic<bool> manualReset{true};  // set when the object is made (or its memory reused)
    // Number of linked waiters; changed with the list under KernelLock(), read lock-free by
    // the side that signals (to skip the lock when nobody waits).
    std::atomic<int32_t> waiters{0};
    WaitLink* head = nullptr;  // guarded by KernelLock()
    WaitLink* tail = nullptr;
};

inline bool IsSignaled(uint64_t state) {
    return (state & 1u) != 0;
}
inline uint32_t BindingOf(uint64_t state) {
    return static_cast<uint32_t>(state >> 32);
}

// Signals the object (a no-op for a signalled manual-reset object) and wakes its waiters.
// False, changing nothing, when the object's binding is no longer `binding`.
bool KernelSet(WaitObject& object, uint32_t binding);
// Clears the object's signalled bit; false, changing nothing, for another binding.
bool KernelReset(WaitObject& object, uint32_t binding);

// A small spin lock that guards the waiter lists. It is held for a few pointer updates at a
// time, never across a wait, a sleep or a suspension.
class KernelSpinLock {
public:
    void lock();
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

KernelSpinLock& KernelLock();

// WaitForSingleObject with an absolute deadline on the monotonic clock (steady_clock) instead
// of a time-out: one sleep to that moment, without the spin phase of the ring waits.
DWORD KernelWaitUntil(HANDLE object, std::chrono::steady_clock::time_point deadline);

#endif  // _WIN32
