// Waitable kernel state: the signalled flag and waiter list of an event or a thread, the one
// kernel lock that guards them, and the wait itself. One lock makes "all signalled at the same
// moment" exact and keeps every hand-over short; waiters block on their own condition variable.
#pragma once

#ifndef _WIN32

#include <mutex>

#include "platform/win32.h"

struct KernelThread;

// One entry of a wait: a waiting thread linked into the list of one object it waits for.
struct WaitLink {
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
    KernelThread* thread = nullptr;
};

// The waitable part of an event (manual or auto reset) or of a thread (manual, signalled once
// the thread has ended). Every field is guarded by KernelLock().
struct WaitObject {
    bool signaled = false;
    bool manualReset = true;
    WaitLink* head = nullptr;
    WaitLink* tail = nullptr;
};

// The lock guarding every WaitObject, suspend count and thread end state. It is held only for a
// few steps at a time and never across a wait, a sleep or a suspension.
std::mutex& KernelLock();

// Signals the object and wakes every thread waiting for it. The caller holds KernelLock().
void KernelSignalLocked(WaitObject& object);

#endif  // _WIN32
