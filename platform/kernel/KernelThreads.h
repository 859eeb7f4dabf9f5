// The kernel's thread records: one per thread started with _beginthread (held by the handle
// table, named by the thread's handle) and one per other thread that calls the platform (held by
// that thread itself). A record carries the thread's suspend count, priority and end state.
#pragma once

#ifndef _WIN32

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/kernel/KernelHandles.h"
#include "platform/kernel/KernelWait.h"
#include "platform/win32.h"

struct KernelThread : KernelObject {
    KernelThread() : KernelObject(KernelKind::Thread) {}

    // Signalled (for good) once the thread has ended.
    WaitObject endedObject;

    // The thread sleeps on wakeup with sleepLock held: in a wait that must block, or while it
    // is suspended. sleepLock also guards the suspend count's changes and `ended`.
    std::mutex sleepLock;
    std::condition_variable wakeup;
    // Set when an object the thread waits for changes; the thread is notified through wakeup
    // only while `sleeping` (set under sleepLock before it sleeps).
    std::atomic<bool> woken{false};
    std::atomic<bool> sleeping{false};
    // Win32 suspend count: changed under sleepLock, read lock-free by the thread itself at its
    // suspension points.
    std::atomic<int32_t> suspendCount{0};
    bool ended = false;  // guarded by sleepLock
    std::atomic<int32_t> priority{THREAD_PRIORITY_NORMAL};

    DWORD id = 0;
    bool startedHere = false;  // by _beginthread: _endthread may unwind to its start
    HANDLE handle = nullptr;   // the handle _beginthread returned (null for other threads)
    bool closeAtEnd = true;    // _beginthread's handle is closed as the thread ends; _beginthreadex's is not
    void (*start)(void*) = nullptr;
    unsigned (*startEx)(void*) = nullptr;  // _beginthreadex's start, instead of start
    void* argument = nullptr;
};

// The calling thread's record, made on first use for threads not started by _beginthread.
// Null only if that record cannot be allocated.
KernelThread* KernelSelf();

#endif  // _WIN32
